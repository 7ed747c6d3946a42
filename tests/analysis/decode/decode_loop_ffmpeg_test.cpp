// The decoder thread's loop over real files read by the FFmpeg reader.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "analysis/clip_maker.hpp"
#include "analysis/decode/decode_loop.hpp"
#include "analysis/decode/decoder_ffmpeg.hpp"
#include "analysis/model/preprocess.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::run::DecoderStatus;
using analysis::run::Prepared;
using analysis::run::RunRequest;

struct Sample {
    std::uint64_t index;
    double t;
    double disc_x;  // in frame pixels, from the full pass's tensor (-1: not seen)
};

// The disc's column in a 640x360 frame: the full pass puts frame row 180 on canvas row 256 at
// scale 0.8; bright values sit well above the normalised background.
double disc_x(const Prepared& p) {
    // Row 180 lands on 180 * 0.8 = 144 plus a top border of 112, which is canvas row 256. No area
    // is requested in these tests, so the first pass is the full one.
    const auto& t = p.passes.at(0).tensor;
    double sum = 0, n = 0;
    // Averages the centres of the bright columns. Columns 254 to 257 give a mean of 256, and
    // dividing by 0.8 gives 320 in frame pixels.
    for (std::size_t c = 0; c < analysis::preprocess::kSide; ++c)
        if (t[256 * analysis::preprocess::kSide + c] > 1.5f) sum += static_cast<double>(c) + 0.5, n += 1;
    return n > 0 ? sum / n / 0.8 : -1;
}

struct Outcome {
    DecoderStatus status;
    std::vector<Sample> samples;
    std::vector<std::string> log;
};

Outcome run(const RunRequest& r) {
    Outcome out;
    auto [tx, rx] = util::bounded<Prepared>(4);
    // The queue holds 4 frames, so decode_loop needs a reader running beside it or it would block.
    // This thread alone writes the samples while the caller's thread writes the log, so no lock is
    // needed until join.
    std::thread consumer([&out, rx = std::move(rx)]() mutable {
        while (auto p = rx.recv()) out.samples.push_back({p->index, p->t, disc_x(*p)});
    });
    std::atomic<bool> stop{false};
    analysis::decoder_ffmpeg::Reader reader;
    out.status = analysis::run::decode_loop(
        r, stop, [&](std::string_view line) { out.log.emplace_back(line); }, tx, reader);
    // The sender has to go before the join: the consumer's loop ends when the channel closes, and
    // joining first would wait forever.
    tx.reset();
    consumer.join();
    return out;
}

class DecodeLoopOnVideo : public ::testing::Test {
protected:
    // The clip is encoded once for the whole suite. B-frames make the stored order differ from the
    // display order, and faststart puts the index at the front, where it survives cutting off the
    // end.
    static void SetUpTestSuite() {
        dir_ = new testing_support::TempDir();
        ASSERT_TRUE(testing_support::run_ffmpeg(
            {"-f", "lavfi", "-i", testing_support::moving_disc(640, 360, 30, 4) + ",format=yuv420p", "-c:v", "libx264",
             "-preset", "veryfast", "-g", "30", "-bf", "2", "-movflags", "+faststart", clip("ball.mp4")}));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string clip(const std::string& name) { return (*dir_ / name).string(); }
    // The duration is an end time on the clip's own clock, not a length: start 2.0 with duration
    // 3.0 gives one second, or 15 samples.
    static RunRequest request(const std::string& path, double start, std::uint64_t start_frame, double duration) {
        RunRequest r;
        r.video_path = path;
        r.start_time = start;
        r.start_frame = start_frame;
        r.target_fps = 15;
        r.duration_sec = duration;
        return r;
    }
    static testing_support::TempDir* dir_;
};
testing_support::TempDir* DecodeLoopOnVideo::dir_ = nullptr;

TEST_F(DecodeLoopOnVideo, SamplesTheWholeClipOnTheGrid) {
    const Outcome out = run(request(clip("ball.mp4"), 0, 0, 4.0));
    ASSERT_TRUE(out.status.has_value()) << out.status.error();
    EXPECT_EQ(*out.status, "FFmpeg (h264) 640x360 30.00 fps");
    EXPECT_TRUE(out.log.empty());
    ASSERT_EQ(out.samples.size(), 60u);
    // The expected time is built by repeated addition, as the loop builds its own, because the
    // comparison below is exact and k / 15.0 can differ in the last bits.
    double t = 0;
    for (std::size_t k = 0; k < out.samples.size(); ++k, t += 1.0 / 15) {
        SCOPED_TRACE(k);
        EXPECT_EQ(out.samples[k].index, k);
        EXPECT_EQ(out.samples[k].t, t);
        // The disc moves 120 pixels a second, 4 per frame at 30 fps. A tolerance of 6 therefore
        // accepts an error of one frame but not of two.
        EXPECT_NEAR(out.samples[k].disc_x, 80 + 120 * t, 6.0);
    }
}

// Index 30 is 2.0 s times 15 samples a second, and the disc is then at 80 + 120 * 2 = 320.
TEST_F(DecodeLoopOnVideo, StartsAtTheStartTimeWithTheFrameOnScreenThen) {
    const Outcome out = run(request(clip("ball.mp4"), 2.0, 30, 3.0));
    ASSERT_TRUE(out.status.has_value()) << out.status.error();
    ASSERT_EQ(out.samples.size(), 15u);
    EXPECT_EQ(out.samples.front().index, 30u);
    EXPECT_EQ(out.samples.front().t, 2.0);
    EXPECT_NEAR(out.samples.front().disc_x, 320, 6.0);
}

TEST_F(DecodeLoopOnVideo, AFileCutShortIsSaidSoAndNotFilledUp) {
    const std::string cut = clip("cut.mp4");
    // Works on a copy because the other tests share the original clip.
    std::filesystem::copy_file(clip("ball.mp4"), cut, std::filesystem::copy_options::overwrite_existing);
    // Keep the index and about a third of the pictures.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 2 / 3);
    const Outcome out = run(request(cut, 0, 0, 4.0));
    ASSERT_TRUE(out.status.has_value()) << out.status.error();
    ASSERT_EQ(out.log.size(), 1u);
    EXPECT_TRUE(out.log[0].starts_with("[ENGINE] video ends at ")) << out.log[0];
    EXPECT_NE(out.log[0].find("s, before its declared length 4.000s; the last analysed frame is " +
                              std::to_string(out.samples.back().index) + " at "),
              std::string::npos)
        << out.log[0];
    ASSERT_FALSE(out.samples.empty());
    // stod reads the number after the prefix and stops at the letter s.
    const double last_seen = std::stod(out.log[0].substr(std::string("[ENGINE] video ends at ").size()));
    EXPECT_LT(out.samples.back().t, last_seen + 0.1);
    EXPECT_LT(out.samples.size(), 50u);
}

// The reader's message has to reach the status unchanged, with no sample sent before it.
TEST_F(DecodeLoopOnVideo, AVideoThatCannotBeReadFailsWithTheReadersText) {
    const Outcome out = run(request("relative/ball.mp4", 0, 0, 4.0));
    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error(), "cannot open video: not an absolute file path: relative/ball.mp4");
    EXPECT_TRUE(out.samples.empty());
}

}  // namespace
