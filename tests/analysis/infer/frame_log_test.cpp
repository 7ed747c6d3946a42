/*
 * Pins the text of the log lines written for frames. frame_clock turns seconds into a clock with
 * tenths, frame_log puts it in front of the frame number, the detections and the run times, and
 * skip_log gives the short form for a skipped frame. The lines must read the same under every
 * locale.
 */
#include "analysis/infer/frame_log.hpp"

#include <gtest/gtest.h>

#include "support/comma_locale.hpp"

namespace {

using analysis::geometry::Pass;
using analysis::rfdetr::Detection;
using analysis::run::frame_clock;
using analysis::run::frame_log;
using analysis::run::Timings;

// Sets just the fields that the log line prints; the rest keep their defaults.
Detection det(double conf, double cx, double cy, std::optional<Pass> pass) {
    Detection d;
    d.conf = conf;
    d.cx = cx;
    d.cy = cy;
    d.pass = pass;
    return d;
}

// Rounding has to come first: 59.95 becomes 60.0 and then 00:01:00.0, while splitting first could
// print 60.0 in the seconds place. Hours are not wrapped into days, so 360000 s gives 100:00:00.0.
TEST(FrameClock, RoundsToTheTenthBeforeSplitting) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "00:00:00.0"},  {12.96, "00:00:13.0"},   {3725.04, "01:02:05.0"},
        {83.5, "00:01:23.5"}, {59.95, "00:01:00.0"},   {7.1333, "00:00:07.1"},
        {0.05, "00:00:00.1"}, {3599.96, "01:00:00.0"}, {360000.0, "100:00:00.0"},
    };
    for (const auto& [t, text] : cases) EXPECT_EQ(frame_clock(t), text) << t;
}

TEST(FrameLog, LineForms) {
    Timings both;
    both.run_full = 21.43;
    both.run_crop = 19.8;
    Timings crop_only;
    crop_only.run_crop = 5.0;
    crop_only.pre_crop = 1.0;  // only run times are listed
    const std::vector<Detection> two = {det(0.9131, 312, 208, Pass::Crop), det(0.604, 500, 44, Pass::Full)};
    // The line states the full count of 5 but lists only the first three detections.
    const std::vector<Detection> five = {det(0.9, 1, 2, Pass::Full), det(0.8, 3, 4, Pass::Full),
                                         det(0.7, 5, 6, Pass::Crop), det(0.6, 7, 8, Pass::Crop),
                                         det(0.55, 9, 10, Pass::Full)};
    struct Case {
        std::vector<Detection> detections;
        Timings timings;
        std::string suffix;
        std::uint64_t idx;
        double t;
        std::string line;
    };
    // Confidence gets three decimals and run times one. A detection without a pass is marked with
    // a question mark, and the brackets stay even when no run time is set.
    const std::vector<Case> cases = {
        {two, both, "", 1252, 83.5,
         "[00:01:23.5] frame 1252: 2 det, 0.913@(312,208)/crop 0.604@(500,44)/full [full 21.4ms crop 19.8ms]"},
        {{}, both, "", 1252, 83.5, "[00:01:23.5] frame 1252: miss [full 21.4ms crop 19.8ms]"},
        {{}, {}, "", 3, 0.2, "[00:00:00.2] frame 3: miss []"},
        {{}, crop_only, " (bf)", 9, 0.6, "[00:00:00.6] frame 9 (bf): miss [crop 5.0ms]"},
        {{det(0.5, 320.0, -2.0, std::nullopt)}, {}, "", 1, 0, "[00:00:00.0] frame 1: 1 det, 0.500@(320,-2)/? []"},
        {five, {}, "", 4, 1, "[00:00:01.0] frame 4: 5 det, 0.900@(1,2)/full 0.800@(3,4)/full 0.700@(5,6)/crop []"},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_log(c.idx, c.detections, c.timings, c.suffix, c.t), c.line);
}

TEST(FrameLog, SkipLine) { EXPECT_EQ(analysis::run::skip_log(107, 107 / 15.0), "[00:00:07.1] frame 107: skip"); }

TEST(FrameLog, WritesDecimalsWithAPointUnderACommaDecimalLocale) {
    testing_support::CommaLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    Timings t;
    t.run_full = 21.43;
    // 1.25 s is exactly halfway between two tenths and goes up to 1.3. The centre keeps its half
    // pixel, while a whole number prints without decimals.
    EXPECT_EQ(frame_log(7, {det(0.9131, 312.5, 208, Pass::Full)}, t, "", 1.25),
              "[00:00:01.3] frame 7: 1 det, 0.913@(312.5,208)/full [full 21.4ms]");
}

}  // namespace
