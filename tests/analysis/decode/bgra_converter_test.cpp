// The converter splits each picture into slices converted in parallel: the bytes must not depend
// on the number of threads, for any size, chroma layout, matrix or range.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/decode/bgra_converter.hpp"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Owns one AVFrame from construction to destruction. Moving hands the frame over and leaves null
// behind, which av_frame_free accepts, so the frame is freed once. Copying is deleted because two
// owners would free the same frame twice.
struct FramePtr {
    AVFrame* f = av_frame_alloc();
    FramePtr() = default;
    FramePtr(FramePtr&& other) noexcept : f(other.f) { other.f = nullptr; }
    FramePtr(const FramePtr&) = delete;
    FramePtr& operator=(const FramePtr&) = delete;
    ~FramePtr() { av_frame_free(&f); }
};

// A picture of random samples: every slice seam and every chroma position sees different values.
void fill_random(AVFrame& frame, unsigned seed) {
    // Format, width and height must be set before this call, since the plane sizes are worked out
    // from them. A failed ASSERT leaves just this function, and needs it to return void.
    ASSERT_EQ(av_frame_get_buffer(&frame, 0), 0);
    std::mt19937 rng(seed);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    for (int p = 0; p < 4 && frame.data[p]; ++p) {
        // Chroma rows round up: 181 luma rows in 4:2:0 give 91 chroma rows, where a plain shift
        // would leave the last one unfilled. NV12 has no third plane, so its null data[2] ends the
        // loop.
        const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
        // Whole lines are filled, padding included. Going byte by byte also suits the 10-bit
        // format, whose samples take two bytes each; their unused high bits become random too.
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < frame.linesize[p]; ++c) frame.data[p][r * frame.linesize[p] + c] = rng() & 0xff;
    }
}

// An empty result stands for a failed conversion; its size then differs from that of a real
// picture.
std::vector<std::uint8_t> convert(const AVFrame& frame, int threads) {
    analysis::decoder_ffmpeg::BgraConverter conv(threads);
    if (!conv.convert(frame)) return {};
    std::vector<std::uint8_t> out;
    // The stride may be larger than a row, so rows are copied one by one at 4 bytes per pixel and
    // the bytes between them stay out of the comparison.
    for (std::size_t r = 0; r < conv.height(); ++r)
        out.insert(out.end(), conv.data() + r * conv.stride(), conv.data() + r * conv.stride() + conv.width() * 4);
    return out;
}

struct Case {
    const char* name;
    AVPixelFormat format;
    int width, height;
    AVColorSpace matrix;
    AVColorRange range;
};

// A frame of the case's format, size and colour tags with random plane contents.
FramePtr random_frame(const Case& c, unsigned seed) {
    FramePtr frame;
    frame.f->format = c.format;
    frame.f->width = c.width;
    frame.f->height = c.height;
    frame.f->colorspace = c.matrix;
    frame.f->color_range = c.range;
    fill_random(*frame.f, seed);
    return frame;
}

TEST(BgraConverter, GivesTheSameBytesForAnyThreadCount) {
    const Case cases[] = {
        {"4:2:0 odd size, BT.709", AV_PIX_FMT_YUV420P, 321, 181, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"4:2:0 full HD, unspecified", AV_PIX_FMT_YUV420P, 1920, 1080, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG},
        {"full-range 4:2:0 (j format), BT.601", AV_PIX_FMT_YUVJ420P, 160, 90, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG},
        {"4:2:2, BT.2020", AV_PIX_FMT_YUV422P, 130, 77, AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG},
        {"4:4:4 full range", AV_PIX_FMT_YUV444P, 97, 33, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
        {"NV12", AV_PIX_FMT_NV12, 200, 113, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"10-bit 4:2:0", AV_PIX_FMT_YUV420P10LE, 96, 64, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
    };
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramePtr frame = random_frame(c, seed++);
        const auto one = convert(*frame.f, 1);
        // Catches a failed conversion before two empty results could compare equal. 321 x 181 must
        // give 232404 bytes.
        ASSERT_EQ(one.size(), static_cast<std::size_t>(c.width) * c.height * 4);
        for (int threads : {2, 5, 0}) EXPECT_EQ(convert(*frame.f, threads), one) << threads << " threads";
    }
}

// The steps change the size, then the format, then matrix and range, so state left over from the
// step before shows up against a fresh one-thread converter given the same frame.
TEST(BgraConverter, FollowsAChangeOfSizeAndFormatWithinOneConverter) {
    analysis::decoder_ffmpeg::BgraConverter shared(4);
    const Case sequence[] = {
        {"first", AV_PIX_FMT_YUV420P, 64, 48, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"larger", AV_PIX_FMT_YUV420P, 130, 90, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"other format", AV_PIX_FMT_YUV444P, 130, 90, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
        {"other matrix and range", AV_PIX_FMT_YUV444P, 130, 90, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG},
    };
    unsigned seed = 100;
    for (const Case& c : sequence) {
        SCOPED_TRACE(c.name);
        FramePtr frame = random_frame(c, seed++);
        ASSERT_TRUE(shared.convert(*frame.f));
        std::vector<std::uint8_t> got;
        for (std::size_t r = 0; r < shared.height(); ++r)
            got.insert(got.end(), shared.data() + r * shared.stride(),
                       shared.data() + r * shared.stride() + shared.width() * 4);
        EXPECT_EQ(got, convert(*frame.f, 1));
    }
}

}  // namespace
