/*
 * Checks the choice of a target bitrate from probed source data, and the companion test that tells
 * whether a known rate was dropped for being too low. Each row fills a Probe, and both functions
 * get the same probe and output codec. An empty target can mean an unknown rate or one below the
 * floor; only the second function tells these apart.
 */
#include "export/bitrate.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

using exporter::OutputCodec;
using exporter::Probe;

// The cap is 0.25 bits per pixel and frame: 1920 x 1080 x 30 x 0.25 = 15552000, so a source of
// 20000000 is cut to that. Without a height there is no cap.
TEST(TargetBitrate, FollowsTheSourceCappedByThePixelBudget) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        // The codec decides the factor: hevc, vp9 and av1 sources get 1.5 for H264 output, while
        // hevc to hevc gets none. Halves round up, so 1001 x 1.5 = 1501.5 gives 1502.
        std::optional<std::string> codec;
        // The video rate wins when present, even if it is 0. Otherwise it is the format rate minus
        // the audio rate, with 128000 assumed for unknown audio: 5000000 - 128000 = 4872000.
        std::optional<std::uint64_t> video, audio, format;
        std::optional<std::uint32_t> width, height;
        // A missing frame rate counts as 30, and others are held within 1 to 240, so 0.5 at 100 x
        // 100 gives 10000 x 1 x 0.25 = 2500. NaN switches the cap off.
        std::optional<double> fps;
        OutputCodec out;
        std::optional<std::uint64_t> want;
    };
    const Case cases[] = {
        {"1080p30 capped", "h264", 20000000, {}, {}, 1920, 1080, 30.0, OutputCodec::H264, 15552000},
        {"hevc sdr x1.5", "hevc", 10000000, {}, {}, 3840, 2160, 60.0, OutputCodec::H264, 15000000},
        {"hdr no factor", "hevc", 40000000, {}, {}, 3840, 2160, 60.0, OutputCodec::Hevc, 40000000},
        {"720p ntsc", "h264", 8000000, {}, {}, 1280, 720, 30000.0 / 1001.0, OutputCodec::H264, 6905095},
        {"format minus default audio", "h264", {}, {}, 5000000, {}, {}, {}, OutputCodec::H264, 4872000},
        {"format minus audio", "h264", {}, 96000, 5000000, {}, {}, {}, OutputCodec::H264, 4904000},
        {"format below audio", "h264", {}, 128000, 100000, {}, {}, {}, OutputCodec::H264, std::nullopt},
        {"video 0 ignores format", "h264", 0, {}, 5000000, {}, {}, {}, OutputCodec::H264, std::nullopt},
        {"nothing known", "h264", {}, {}, {}, 1920, 1080, 30.0, OutputCodec::H264, std::nullopt},
        {"no fps uses 30", "h264", 100000000, {}, {}, 100, 100, {}, OutputCodec::H264, 75000},
        {"fps below 1", "h264", 100000000, {}, {}, 100, 100, 0.5, OutputCodec::H264, 2500},
        {"fps above 240", "h264", 100000000, {}, {}, 100, 100, 1000.0, OutputCodec::H264, 600000},
        {"nan fps keeps target", "h264", 100000000, {}, {}, 100, 100, nan, OutputCodec::H264, 100000000},
        {"no height no cap", "h264", 100000000, {}, {}, 100, {}, 30.0, OutputCodec::H264, 100000000},
        {"vp9 to h264", "vp9", 1000, {}, {}, {}, {}, {}, OutputCodec::H264, 1500},
        {"av1 to h264", "av1", 1001, {}, {}, {}, {}, {}, OutputCodec::H264, 1502},
        {"mpeg4 no factor", "mpeg4", 1000, {}, {}, {}, {}, {}, OutputCodec::H264, 1000},
        // The floor of 0.02 bits per pixel and frame: 552960 bit/s at 1280x720 and 30 fps.
        {"starved 720p", "h264", 21590, {}, {}, 1280, 720, 30.0, OutputCodec::H264, std::nullopt},
        {"just below the floor", "h264", 552959, {}, {}, 1280, 720, 30.0, OutputCodec::H264, std::nullopt},
        {"at the floor", "h264", 552960, {}, {}, 1280, 720, 30.0, OutputCodec::H264, 552960},
        {"hevc factor lifts over the floor", "hevc", 400000, {}, {}, 1280, 720, 30.0, OutputCodec::H264, 600000},
        {"hevc output below the floor", "hevc", 400000, {}, {}, 1280, 720, 30.0, OutputCodec::Hevc, std::nullopt},
        {"format rate below the floor", "h264", {}, 96000, 150000, 1920, 1080, 25.0, OutputCodec::H264, std::nullopt},
        {"saturates",
         "hevc",
         std::numeric_limits<std::uint64_t>::max(),
         {},
         {},
         {},
         {},
         {},
         OutputCodec::H264,
         std::numeric_limits<std::uint64_t>::max()},
    };
    // Known rates that are not followed because they fall below the floor.
    const std::set<std::string> starved = {"starved 720p", "just below the floor", "hevc output below the floor",
                                           "format rate below the floor"};
    for (const auto& c : cases) {
        Probe p;
        p.video_codec = c.codec;
        p.video_bit_rate = c.video;
        p.audio_bit_rate = c.audio;
        p.format_bit_rate = c.format;
        p.width = c.width;
        p.height = c.height;
        p.fps = c.fps;
        EXPECT_EQ(exporter::target_bitrate(p, c.out), c.want) << c.label;
        // The labels are the keys of the set, so renaming a row means renaming it there too. Rows
        // without a usable rate expect false here although their target is empty as well.
        EXPECT_EQ(exporter::bitrate_below_floor(p, c.out), starved.contains(c.label)) << c.label;
    }
}
