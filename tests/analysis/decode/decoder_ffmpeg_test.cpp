/*
 * Encodes small test clips with ffmpeg, runs them through the FFmpeg decoder and compares what
 * comes out with values computed from how each clip was made. Most tests go through read_all,
 * whose callback turns each frame into a plain Seen record while the decoder is still on that
 * frame, so the checks can run after decoding has ended. The fixture's clips are encoded once for
 * the suite and only read by the tests; the colour test encodes its own, and the error test needs
 * none. Times are whole microseconds, and pixels are four bytes in the order B, G, R, A.
 */
#include "analysis/decode/decoder_ffmpeg.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/clip_maker.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using analysis::decoder::DecodedFrame;
using analysis::decoder::DecodeError;
using analysis::decoder::DecodeResult;
using testing_support::moving_disc;
using testing_support::run_ffmpeg;

// Holds values only, no pointer into the frame, so a record stays valid after the callback has
// returned.
struct Seen {
    std::int64_t pts;
    std::optional<std::int64_t> duration;
    int width, height;
    std::size_t stride;
    double bright_x;          // centre of the bright columns on the middle row (-1: none)
    std::uint8_t b, g, r, a;  // the pixel at the frame centre
};

// The centre of the bright columns on the middle row (-1: none).
double bright_x_of(const analysis::preprocess::FrameView& v) {
    // Rows are stride bytes apart, which may be more than width * 4, so the row is found through
    // the stride.
    const std::uint8_t* row = v.data + (v.height / 2) * v.stride;
    double sum = 0, n = 0;
    // Byte 1 of a pixel is green, which stands in for brightness because the clips measured here
    // are grey. The result is the mean of the bright columns: columns 78 to 82 give 400 / 5 = 80.
    for (int x = 0; x < v.width; ++x)
        if (row[x * 4 + 1] > 128) sum += static_cast<double>(x), n += 1;
    return n > 0 ? sum / n : -1;
}

// For a 640x360 frame the sampled pixel is column 320 of row 180, which lies 180 * stride + 1280
// bytes into the data.
Seen look_at(const DecodedFrame& f) {
    const auto v = f.pixel_view();
    const std::uint8_t* c = v.data + (v.height / 2) * v.stride + (v.width / 2) * 4;
    return {f.pts, f.duration, v.width, v.height, v.stride, bright_x_of(v), c[0], c[1], c[2], c[3]};
}

struct Reading {
    DecodeResult result;
    std::vector<Seen> frames;
};

// Decodes `path` and collects a record per frame. With `stop_after` 0 it reads to the end; with 3
// the callback stores the third frame first and then returns false, so exactly three are kept.
// `stop` lets a test pass its own flag; otherwise a local one that stays false is used.
Reading read_all(const std::string& path, double start = 0.0, std::size_t stop_after = 0,
                 std::atomic<bool>* stop = nullptr) {
    std::atomic<bool> own_stop{false};
    std::atomic<bool>& flag = stop ? *stop : own_stop;
    Reading run;
    run.result = analysis::decoder_ffmpeg::decode(
        path, flag,
        [&](const DecodedFrame& f) {
            run.frames.push_back(look_at(f));
            return stop_after == 0 || run.frames.size() < stop_after;
        },
        start);
    return run;
}

// Cuts an MP4 file inside its media data, keeping the first 1/`part` of it.
void cut_media_data(const std::string& path, int part) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    // An MP4 file is a chain of boxes, each starting with a 4-byte big-endian size and a 4-byte
    // type. The size counts the 8 header bytes too, so adding it to `at` lands on the next box.
    // The condition makes sure a whole header is left to read.
    while (at + 8 <= bytes.size()) {
        // The step through unsigned char matters: a plain char of 0x80 or more may be negative and
        // would spread ones over the upper bits of the size.
        const auto b = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
        };
        const std::uint32_t size = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
        if (bytes.compare(at + 4, 4, "mdat") == 0) {
            // Keeps the box header and a fraction of the payload: a box of 4008 bytes with `part`
            // 4 keeps 8 + 1000 bytes. The header still announces the full size, and whatever
            // followed in the file is gone.
            std::filesystem::resize_file(path, at + 8 + (size - 8) / part);
            return;
        }
        // A size under 8 does not lead to a next box, and 0 would keep the loop on the same box
        // forever; the search ends in the failure below.
        if (size < 8) break;
        at += size;
    }
    FAIL() << "no media data in " << path;
}

// Shares one directory of encoded clips between its tests, because encoding them anew for each
// test would be slow. A test that changed a clip would affect the others, so tests that need files
// of their own put them in their own TempDir.
class FfmpegReader : public ::testing::Test {
protected:
    // The order matters: cover.png must exist before song.m4a is muxed from it, and ball.mp4
    // before fast.mp4 is copied from it.
    static void SetUpTestSuite() {
        dir_ = new testing_support::TempDir();
        // 640x360, 30 fps, 4 s, B-frames and a one-second keyframe interval.
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", moving_disc(640, 360, 30, 4) + ",format=yuv420p", "-c:v",
                                "libx264", "-preset", "veryfast", "-g", "30", "-bf", "2", clip("ball.mp4")}));
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=d=1", clip("audio_only.m4a")}));
        // A song with cover art: the picture is a video stream to FFmpeg, but no video.
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", clip("cover.png")}));
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-i", clip("cover.png"), "-map", "0", "-map", "1",
                                "-c:a", "aac", "-c:v", "mjpeg", "-disposition:v", "attached_pic", clip("song.m4a")}));
        // Frames at 0, 0.1 ... 0.5, then every 0.25 s.
        ASSERT_TRUE(run_ffmpeg(
            {"-f", "lavfi", "-i",
             "color=c=gray:s=64x48:r=100:d=2,select='lt(n\\,50)*not(mod(n\\,10))+gte(n\\,50)*not(mod(n\\,25))'",
             "-fps_mode", "passthrough", "-c:v", "libx264", "-bf", "2", clip("vfr.mp4")}));
        // Odd size, marked as rotated, with a bright block in its stored top-left corner.
        ASSERT_TRUE(run_ffmpeg(
            {"-f", "lavfi", "-i", "color=c=black:s=161x91:r=10:d=1,format=gray,geq=lum='if(lt(X,20)*lt(Y,10),255,16)'",
             "-c:v", "libx264", "-pix_fmt", "yuv444p", "-metadata:s:v", "rotate=90", clip("odd.mp4")}));
        // The same 4 s as ball.mp4 with its index first, cut off after about a second.
        ASSERT_TRUE(run_ffmpeg({"-i", clip("ball.mp4"), "-c", "copy", "-movflags", "+faststart", clip("fast.mp4")}));
        // The cut comes after the remux because only then does the index sit in front of the media
        // data and survive. The file still describes all 120 frames but holds the data of the
        // first ones only.
        cut_media_data(clip("fast.mp4"), 4);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Needs dir_, so it works from the first line of SetUpTestSuite until TearDownTestSuite.
    static std::string clip(const std::string& name) { return (*dir_ / name).string(); }

    static testing_support::TempDir* dir_;
};
testing_support::TempDir* FfmpegReader::dir_ = nullptr;

TEST_F(FfmpegReader, DeliversEveryFrameInOrderWithTimesAndTheDisc) {
    const Reading run = read_all(clip("ball.mp4"));
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    EXPECT_EQ(run.result->description, "FFmpeg (h264) 640x360 30.00 fps");
    ASSERT_TRUE(run.result->declared_end.has_value());
    // Four seconds in microseconds; the frame interval below is 1000000 / 30 cut to 33333.
    EXPECT_NEAR(static_cast<double>(*run.result->declared_end), 4e6, 1.0);
    EXPECT_EQ(run.result->frame_interval, 33333);

    // The decoder holds frames back for reordering and threading: all of them must come out.
    ASSERT_EQ(run.frames.size(), 120u);
    for (std::size_t k = 0; k < run.frames.size(); ++k) {
        const Seen& f = run.frames[k];
        SCOPED_TRACE(k);
        // Each time is rounded from the exact value, not summed from intervals: frame 2 is at
        // 66667, whereas two steps of 33333 would give 66666, and the gap would grow along the
        // clip.
        EXPECT_EQ(f.pts, std::llround(k * 1e6 / 30.0));
        EXPECT_EQ(f.duration, 33333);
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 360);
        EXPECT_GE(f.stride, 640u * 4);
        // The disc's centre starts at column 80 and moves 120 columns a second, so at 1 s it is at
        // 200. It reaches the sampled centre pixel, column 320, at 2 s; frames within 12 columns
        // of that, a tenth of a second either way, are left out of the background check.
        const double t = f.pts / 1e6;
        EXPECT_NEAR(f.bright_x, 80 + 120 * t, 1.0);
        // Background: grey 16 in every channel, opaque.
        if (std::abs(320 - (80 + 120 * t)) > 12) {
            EXPECT_NEAR(f.b, 16, 2);
            EXPECT_NEAR(f.g, 16, 2);
            EXPECT_NEAR(f.r, 16, 2);
            EXPECT_EQ(f.a, 255);
        }
    }
}

TEST_F(FfmpegReader, PicturesKeptPastTheReadingConvertLaterOnAnyThreadToTheirOwnFrame) {
    std::vector<std::pair<std::int64_t, std::shared_ptr<analysis::decoder::FramePixels>>> kept;
    std::atomic<bool> stop{false};
    const DecodeResult result = analysis::decoder_ffmpeg::decode(
        clip("ball.mp4"), stop,
        [&](const DecodedFrame& f) {
            // Only the handle is stored and view() is not called here, so no conversion is
            // requested until the whole file has been read.
            kept.emplace_back(f.pts, f.pixels);
            return true;
        },
        0.0);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    ASSERT_EQ(kept.size(), 120u);
    for (const auto& [pts, pixels] : kept) ASSERT_NE(pixels, nullptr);

    // Converts the pictures `which` on four threads, each taking every fourth one.
    std::vector<double> bright(kept.size(), -2);
    // Each index occurs once in `which`, so the threads touch different pictures and different
    // elements of `bright`, and no lock is needed.
    const auto convert = [&](const std::vector<std::size_t>& which) {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                for (std::size_t j = i; j < which.size(); j += 4)
                    bright[which[j]] = bright_x_of(kept[which[j]].second->view());
            });
        // Joining here means a batch is complete when convert returns, so the pictures dropped
        // between the two batches are no longer in use.
        for (std::thread& t : threads) t.join();
    };
    // Out of order: the even pictures from the last one down, then, after every fourth picture
    // has been dropped (its converter goes back for reuse), the odd ones in a stride of 37.
    std::vector<std::size_t> evens, odds;
    // Testing before the decrement lets the unsigned counter reach 0 without wrapping; the list
    // runs 118, 116 ... 0.
    for (std::size_t k = kept.size(); k-- > 0;)
        if (k % 2 == 0) evens.push_back(k);
    // 37 and 120 share no factor, so k * 37 % 120 visits every index once. The odd ones come out
    // as 37, 111, 65 and so on, 60 in all.
    for (std::size_t k = 0; k < kept.size(); ++k)
        if ((k * 37) % kept.size() % 2 == 1) odds.push_back((k * 37) % kept.size());
    convert(evens);
    // Drops only even pictures, whose results are already in `bright`; the odd batch never asks
    // for one of them.
    for (std::size_t k = 0; k < kept.size(); k += 4) kept[k].second.reset();
    convert(odds);

    for (std::size_t k = 0; k < kept.size(); ++k) {
        SCOPED_TRACE(k);
        const double want = 80 + 120 * (kept[k].first / 1e6);
        // An entry still at its initial -2 fails here, as does the -1 for a row without bright
        // columns. Dropped pictures are checked by this stored value alone, the others also by a
        // second look at their pixels.
        EXPECT_NEAR(bright[k], want, 1.0);
        // The pixels of a converted picture stay its own while later pictures convert.
        if (kept[k].second) {
            EXPECT_NEAR(bright_x_of(kept[k].second->view()), want, 1.0);
        }
    }
}

// A start of 2.5 s means frames from 1.5 s on. That is frame 45, at 45 / 30 s; frame 44 runs from
// 1466667 to 1500000 and is already left out.
TEST_F(FfmpegReader, StartsOneSecondBeforeTheStartTime) {
    const Reading run = read_all(clip("ball.mp4"), 2.5);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    ASSERT_FALSE(run.frames.empty());
    // The seek lands on the keyframe at 1 s; the frames that end before 1.5 s are not handed out.
    EXPECT_EQ(run.frames.front().pts, 1500000);
    EXPECT_EQ(run.frames.back().pts, std::llround(119 * 1e6 / 30.0));
    // Strictly rising times also rule out a frame being delivered twice after the seek.
    for (std::size_t k = 1; k < run.frames.size(); ++k) EXPECT_GT(run.frames[k].pts, run.frames[k - 1].pts);
}

TEST_F(FfmpegReader, EndsWithSuccessWhenTheCallbackOrTheStopFlagSaysSo) {
    const Reading early = read_all(clip("ball.mp4"), 0.0, 3);
    ASSERT_TRUE(early.result.has_value());
    EXPECT_EQ(early.frames.size(), 3u);

    // The flag is set before decoding begins, so not even the first frame may arrive, and the
    // result must still be a success.
    std::atomic<bool> stop{true};
    const Reading stopped = read_all(clip("ball.mp4"), 0.0, 0, &stop);
    ASSERT_TRUE(stopped.result.has_value());
    EXPECT_TRUE(stopped.frames.empty());
}

TEST_F(FfmpegReader, RefusesWhatIsNotAnOpenableLocalVideo) {
    testing_support::TempDir here;
    // A concatenation list at an absolute path would splice other files into the stream.
    const std::string list = (here / "list.ffconcat").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the decoder opens it.
    std::ofstream(list) << "ffconcat version 1.0\nfile '" << clip("ball.mp4") << "'\n";
    const std::string text = (here / "notes.mp4").string();
    std::ofstream(text) << "not a video at all\n";

    struct Case {
        std::string path;
        std::string error_start;
    };
    // Where the rest of the message is FFmpeg's own wording for a bad file, only the prefix is
    // compared.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:9/x.mp4", "cannot open video: not an absolute file path"},
        {"concat:" + clip("ball.mp4") + "|" + clip("ball.mp4"), "cannot open video: not an absolute file path"},
        {"subfile:" + clip("ball.mp4"), "cannot open video: not an absolute file path"},
        {"ball.mp4", "cannot open video: not an absolute file path"},
        {"", "cannot open video: not an absolute file path"},
        {(here / "missing.mp4").string(), "cannot open video: No such file or directory"},
        {list, "cannot open video: "},
        {text, "cannot open video: "},
        {clip("audio_only.m4a"), "no video track"},
        {clip("song.m4a"), "no video track"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Reading run = read_all(c.path);
        ASSERT_FALSE(run.result.has_value());
        // None of these failures would go away on a second try, so they must not be reported as
        // interrupted.
        EXPECT_FALSE(run.result.error().is_interrupted());
        EXPECT_TRUE(run.result.error().message.starts_with(c.error_start)) << run.result.error().message;
        EXPECT_TRUE(run.frames.empty());
    }
    // The loop compares beginnings only; this pins the whole message, with nothing appended.
    EXPECT_EQ(read_all(clip("audio_only.m4a")).result.error().message, "no video track");
}

TEST_F(FfmpegReader, KeepsTheTimesOfAVariableRateFile) {
    const Reading run = read_all(clip("vfr.mp4"));
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    std::vector<std::int64_t> pts;
    for (const Seen& f : run.frames) pts.push_back(f.pts);
    // The source runs at 100 frames a second, so frame n is at n * 10000. Frames 0, 10 ... 40 and
    // then 50, 75 ... 175 were kept, eleven in all.
    EXPECT_EQ(pts, (std::vector<std::int64_t>{0, 100000, 200000, 300000, 400000, 500000, 750000, 1000000, 1250000,
                                              1500000, 1750000}));
}

// The clip is encoded as yuv444p because 4:2:0 chroma, at half size, does not fit 161x91. Applying
// the rotation would swap the size to 91x161 and move the bright block to another corner.
TEST_F(FfmpegReader, HandsOutAnOddSizedFrameAsStoredWithoutRotating) {
    const Reading run = read_all(clip("odd.mp4"));
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    EXPECT_EQ(run.result->description, "FFmpeg (h264) 161x91 10.00 fps");
    ASSERT_EQ(run.frames.size(), 10u);
    for (const Seen& f : run.frames) {
        EXPECT_EQ(f.width, 161);
        EXPECT_EQ(f.height, 91);
        EXPECT_NEAR(f.g, 16, 2);  // the centre is background
    }
    // The bright block is still top-left.
    std::atomic<bool> stop{false};
    // Stays empty if no frame arrives, which the size check catches before the elements are
    // indexed.
    std::vector<std::uint8_t> corners;
    analysis::decoder_ffmpeg::decode(
        clip("odd.mp4"), stop,
        [&](const DecodedFrame& f) {
            const auto v = f.pixel_view();
            const auto at = [&](int x, int y) { return v.data[static_cast<std::size_t>(y) * v.stride + x * 4 + 1]; };
            // Samples two pixels in from each edge, in the order top left, top right, bottom left,
            // bottom right; the block covers 20x10 pixels, so only the first is inside it.
            corners = {at(2, 2), at(158, 2), at(2, 88), at(158, 88)};
            return false;
        },
        0.0);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_GT(corners[0], 240);
    for (int k = 1; k < 4; ++k) EXPECT_LT(corners[k], 30);
}

TEST_F(FfmpegReader, ReadsAFileCutShortUpToWhereItEnds) {
    const Reading run = read_all(clip("fast.mp4"));
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    ASSERT_FALSE(run.frames.empty());
    EXPECT_LT(run.frames.size(), 120u);
    ASSERT_TRUE(run.result->declared_end.has_value());
    // The declared end comes from the intact index and stays near 4 s, while the frames stop
    // early. If the last one ended at 1 s, the gap would be 3000000; more than a second is
    // required.
    EXPECT_GT(*run.result->declared_end - (run.frames.back().pts + 33333), 1000000);
}

TEST_F(FfmpegReader, SendsFfmpegsOwnMessagesToTheProcessLog) {
    std::vector<std::string> records;
    std::mutex mu;
    // The sink may be called from FFmpeg's decoding threads, hence the lock. It refers to locals
    // of this test.
    util::log::set_sink([&](util::log::Level, std::string_view target, std::string_view message) {
        std::lock_guard<std::mutex> lock(mu);
        if (target == "ffmpeg") records.emplace_back(message);
    });
    const Reading run = read_all(clip("fast.mp4"));  // FFmpeg complains about the damage
    // Removed before the assertion below, which can return early; a sink left in place would refer
    // to destroyed locals.
    util::log::set_sink({});
    ASSERT_TRUE(run.result.has_value());
    EXPECT_FALSE(records.empty());
}

// Solid colour R 200, G 60, B 40 encoded with a given matrix and range, flagged or not.
TEST(FfmpegReaderColours, ConvertsWithTheSourcesMatrixAndRange) {
    struct Case {
        const char* name;
        std::string size;
        std::string matrix;  // what the encoder used
        std::string range;   // "tv" or "pc"
        bool flagged;        // whether the file says so
    };
    // The first two flagged cases pair each matrix with the frame size that would suggest the
    // other one, so they pass only if the flag wins over the guess by size.
    const std::vector<Case> cases = {
        {"BT.709 flagged", "320x240", "bt709", "tv", true},
        {"BT.601 flagged", "1280x720", "bt601", "tv", true},
        {"unflagged HD is taken as BT.709", "1280x720", "bt709", "tv", false},
        {"unflagged SD is taken as BT.601", "320x240", "bt601", "tv", false},
        {"full range flagged", "320x240", "bt709", "pc", true},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / (std::string(c.name) + ".mp4")).string();
        std::vector<std::string> args = {"-f",
                                         "lavfi",
                                         "-i",
                                         "color=c=0xC83C28:s=" + c.size + ":r=5:d=0.4,scale=out_color_matrix=" +
                                             c.matrix + ":out_range=" + c.range + ",format=yuv420p",
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "veryfast"};
        if (c.flagged) {
            // FFmpeg's -colorspace option knows the BT.601 matrix as smpte170m, while the scale
            // filter accepts bt601.
            const std::string space = c.matrix == "bt709" ? "bt709" : "smpte170m";
            args.insert(args.end(), {"-colorspace", space, "-color_range", c.range});
        }
        // The output path goes last because ffmpeg applies options to the file named after them.
        args.push_back(path);
        ASSERT_TRUE(run_ffmpeg(args));
        const Reading run = read_all(path);
        ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
        ASSERT_FALSE(run.frames.empty());
        const Seen& f = run.frames.front();
        // The source colour 0xC83C28 is 200, 60, 40. The tolerance covers rounding to YUV and
        // lossy coding; a wrong matrix or range shifts the colour further.
        EXPECT_NEAR(f.r, 200, 4);
        EXPECT_NEAR(f.g, 60, 4);
        EXPECT_NEAR(f.b, 40, 4);
    }
}

TEST(FfmpegReaderErrors, IoErrorsAndTimeOutsMayBeCuredByReopening) {
    struct Case {
        int averror;
        bool interrupted;
    };
    for (const Case& c : {Case{AVERROR(EIO), true}, Case{AVERROR(ETIMEDOUT), true}, Case{AVERROR_INVALIDDATA, false},
                          Case{AVERROR(ENOMEM), false}}) {
        const DecodeError e = analysis::decoder_ffmpeg::reader_error(c.averror, "FFmpeg read failed");
        EXPECT_EQ(e.is_interrupted(), c.interrupted) << e.message;
        EXPECT_TRUE(e.message.starts_with("FFmpeg read failed: ")) << e.message;
    }
    // Fixes the full format: the context, a colon and a space, then FFmpeg's text for the code.
    EXPECT_EQ(analysis::decoder_ffmpeg::reader_error(AVERROR(EIO), "ctx").message, "ctx: Input/output error");
}

}  // namespace
