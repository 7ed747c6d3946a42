/*
 * Runs the FFmpeg reader on short generated clips and checks the frames, their times, the start
 * position, early ends and errors. The fixture makes the clips once for its tests. read_all
 * decodes a path and turns each frame into a Seen inside the callback, so the tests compare plain
 * values once decoding is over. The disc's position is a known function of time, which ties a
 * picture to its timestamp.
 */
#include "analysis/decoder_ffmpeg.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/clip_maker.hpp"
#include "support/temp_dir.hpp"

extern "C" {
#include <libavutil/error.h>
}

namespace {

using analysis::decoder::DecodedFrame;
using analysis::decoder::DecodeError;
using analysis::decoder::DecodeResult;
using testing_support::moving_disc;
using testing_support::run_ffmpeg;

// What a test needs to know of one frame, copied out so that nothing points into the reader's
// pixels after the callback.
struct Seen {
    std::int64_t pts;
    std::optional<std::int64_t> duration;
    int width, height;
    std::size_t stride;
    double bright_x;  // centre of the bright columns on the middle row (-1: none)
    std::uint8_t b, g, r, a;  // the pixel at the frame centre
};

// Measures a frame with lent pixels; it reads view.data directly and never asks for a conversion.
// The disc is found by averaging the columns of the middle row whose green byte is above 128:
// bright columns 78 to 82 give 80.
Seen look_at(const DecodedFrame& f) {
    const auto& v = f.view;
    const std::uint8_t* row = v.data + (v.height / 2) * v.stride;
    double sum = 0, n = 0;
    for (int x = 0; x < v.width; ++x)
        if (row[x * 4 + 1] > 128) sum += static_cast<double>(x), n += 1;
    const double best_x = n > 0 ? sum / n : -1;
    const std::uint8_t* c = row + (v.width / 2) * 4;
    return {f.pts, f.duration, v.width, v.height, v.stride, best_x, c[0], c[1], c[2], c[3]};
}

struct Reading {
    DecodeResult result;
    std::vector<Seen> frames;
};

// Decodes `path` and collects what was seen. A `stop_after` of 0 sets no limit, and without `stop`
// a local flag that stays false is used.
Reading read_all(const std::string& path, double start = 0.0, std::size_t stop_after = 0,
             std::atomic<bool>* stop = nullptr) {
    std::atomic<bool> own_stop{false};
    std::atomic<bool>& flag = stop ? *stop : own_stop;
    Reading run;
    run.result = analysis::decoder_ffmpeg::decode(
        path, flag,
        [&](const DecodedFrame& f) {
            run.frames.push_back(look_at(f));
            // The frame is recorded before the count is checked, so a limit of 3 returns false on
            // the third frame and leaves exactly three.
            return stop_after == 0 || run.frames.size() < stop_after;
        },
        start);
    return run;
}

// Holds the clips shared by the tests. clip() dereferences dir_, so it works only between the
// suite's set-up and tear-down.
class FfmpegReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing_support::TempDir();
        // 640x360, 30 fps, 4 s, B-frames and a one-second keyframe interval.
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", moving_disc(640, 360, 30, 4) + ",format=yuv420p", "-c:v",
                                "libx264", "-preset", "veryfast", "-g", "30", "-bf", "2", clip("ball.mp4")}));
        ASSERT_TRUE(run_ffmpeg({"-f", "lavfi", "-i", "sine=d=1", clip("audio_only.m4a")}));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string clip(const std::string& name) { return (*dir_ / name).string(); }

    static testing_support::TempDir* dir_;
};
testing_support::TempDir* FfmpegReader::dir_ = nullptr;

TEST_F(FfmpegReader, DeliversEveryFrameInOrderWithTimesAndTheDisc) {
    const Reading run = read_all(clip("ball.mp4"));
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    EXPECT_EQ(run.result->description, "FFmpeg (h264) 640x360 30.00 fps");
    ASSERT_TRUE(run.result->declared_end.has_value());
    // Times are in microseconds: 4 s is 4,000,000, and one frame at 30 fps is 33,333 after
    // rounding.
    EXPECT_NEAR(static_cast<double>(*run.result->declared_end), 4e6, 1.0);
    EXPECT_EQ(run.result->frame_interval, 33333);

    // The decoder holds frames back for reordering and threading: all of them must come out.
    ASSERT_EQ(run.frames.size(), 120u);
    for (std::size_t k = 0; k < run.frames.size(); ++k) {
        const Seen& f = run.frames[k];
        SCOPED_TRACE(k);
        // Each time is rounded from the frame number, not summed from rounded durations: frame 119
        // is at 3,966,667, while 119 * 33,333 would give 3,966,627.
        EXPECT_EQ(f.pts, std::llround(k * 1e6 / 30.0));
        EXPECT_EQ(f.duration, 33333);
        EXPECT_EQ(f.width, 640);
        EXPECT_EQ(f.height, 360);
        // Rows may be padded, so only a lower bound holds for the stride.
        EXPECT_GE(f.stride, 640u * 4);
        const double t = f.pts / 1e6;
        // The disc starts at column 80 and moves 120 pixels a second, reaching the frame centre,
        // 320, at 2 s.
        EXPECT_NEAR(f.bright_x, 80 + 120 * t, 1.0);
        // Background: grey 16 in every channel, opaque.
        if (std::abs(320 - (80 + 120 * t)) > 12) {
            // Checked only while the disc is more than 12 columns from the centre, which leaves
            // out about 0.1 s on each side of 2 s. The tolerance allows for lossy coding and
            // colour conversion.
            EXPECT_NEAR(f.b, 16, 2);
            EXPECT_NEAR(f.g, 16, 2);
            EXPECT_NEAR(f.r, 16, 2);
            EXPECT_EQ(f.a, 255);
        }
    }
}

TEST_F(FfmpegReader, StartsOneSecondBeforeTheStartTime) {
    const Reading run = read_all(clip("ball.mp4"), 2.5);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().message;
    ASSERT_FALSE(run.frames.empty());
    // The seek lands on the keyframe at 1 s; the frames that end before 1.5 s are not handed out.
    EXPECT_EQ(run.frames.front().pts, 1500000);
    // The start time moves only the beginning: the last of the 120 frames still arrives.
    EXPECT_EQ(run.frames.back().pts, std::llround(119 * 1e6 / 30.0));
    for (std::size_t k = 1; k < run.frames.size(); ++k) EXPECT_GT(run.frames[k].pts, run.frames[k - 1].pts);
}

TEST_F(FfmpegReader, EndsWithSuccessWhenTheCallbackOrTheStopFlagSaysSo) {
    const Reading early = read_all(clip("ball.mp4"), 0.0, 3);
    ASSERT_TRUE(early.result.has_value());
    EXPECT_EQ(early.frames.size(), 3u);

    // Raised before decoding begins, so no frame may come out, and the result is still a value and
    // not an error.
    std::atomic<bool> stop{true};
    const Reading stopped = read_all(clip("ball.mp4"), 0.0, 0, &stop);
    ASSERT_TRUE(stopped.result.has_value());
    EXPECT_TRUE(stopped.frames.empty());
}

TEST_F(FfmpegReader, RefusesWhatIsNotAnOpenableLocalVideo) {
    testing_support::TempDir here;
    // A concatenation list at an absolute path would splice other files into the stream.
    const std::string list = (here / "list.ffconcat").string();
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // reader opens it.
    std::ofstream(list) << "ffconcat version 1.0\nfile '" << clip("ball.mp4") << "'\n";
    const std::string text = (here / "notes.mp4").string();
    std::ofstream(text) << "not a video at all\n";

    struct Case {
        std::string path;
        std::string error_start;
    };
    // The first five are turned down for the form of their path. The others are absolute paths and
    // must fail later: on a missing file, on content, or for want of a video track. Where the
    // expected text ends in a colon, the detail after it is left open.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Reading run = read_all(c.path);
        ASSERT_FALSE(run.result.has_value());
        // None of these failures may count as interrupted, which would suggest that reopening
        // could help.
        EXPECT_FALSE(run.result.error().is_interrupted());
        EXPECT_TRUE(run.result.error().message.starts_with(c.error_start)) << run.result.error().message;
        EXPECT_TRUE(run.frames.empty());
    }
    // The loop compares only the beginning of a message; this pins the whole text.
    EXPECT_EQ(read_all(clip("audio_only.m4a")).result.error().message, "no video track");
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
    // Fixes the full format: the context, a colon, then the system's text for the error code.
    EXPECT_EQ(analysis::decoder_ffmpeg::reader_error(AVERROR(EIO), "ctx").message, "ctx: Input/output error");
}

}  // namespace
