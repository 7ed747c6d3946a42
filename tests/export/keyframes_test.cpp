/*
 * Checks how keyframe times are read from ffprobe: first the two text parsers alone, then
 * probe_keyframes with shell scripts posing as ffprobe, and last with the real program on a
 * generated video. The probe asks for packet flags first and falls back to decoding keyframes when
 * that yields none. It logs to the error stream, which the script tests capture and compare.
 */
#include "export/keyframes.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "export/fixtures.hpp"
#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

using exporter::parse_frame_keyframes;
using exporter::parse_packet_keyframes;
using testing_support::TempDir;
using testing_support::write_program;

TEST(PacketKeyframes, KeepsFlaggedFiniteTimesSortedWithoutRepeats) {
    struct Case {
        std::string text;
        std::vector<double> want;
    };
    // A row counts when its flags hold a capital K in any place, so K_D and _K pass but k_ does
    // not. Spaces and carriage returns are trimmed, and a row without flags is dropped. Times must
    // be finite: 1e999 overflows and goes, while -1 stays.
    const Case cases[] = {
        {"0.000000,K_\n0.033367,__\n2.002000,K_\n2.002000,K_\n1.001000,K_\n", {0.0, 1.001, 2.002}},
        {"N/A,K_\n3.0\n4.004000,K_D\n", {4.004}},
        {" 1.5 , K_ \r\n\r\n2.5,_K,extra\n", {1.5, 2.5}},
        {"inf,K_\nnan,K_\n1e999,K_\n-1,K_\n", {-1.0}},
        {"1.0,k_\n2.0,__\n", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_packet_keyframes(c.text), c.want) << c.text;

    // -0 sorts before +0, and +0 then goes as a repeat.
    auto zeros = parse_packet_keyframes("0.0,K_\n-0.0,K_\n");
    ASSERT_EQ(zeros.size(), 1u);
    // The two zeros compare equal, so only the sign bit shows which one was kept.
    EXPECT_TRUE(std::signbit(zeros[0]));
}

// Unlike the packet parser, this one neither sorts nor drops repeats. It reads the first field of
// each row, so ",3" gives nothing.
TEST(FrameKeyframes, KeepThePrintedOrderAndRepeats) {
    EXPECT_EQ(parse_frame_keyframes("0.000000\n4.004000\n2.002000\n2.002000\n"),
              (std::vector<double>{0.0, 4.004, 2.002, 2.002}));
    EXPECT_EQ(parse_frame_keyframes(" 1.5 ,side\r\nN/A\n\n,3\ninf\n"), (std::vector<double>{1.5}));
}

TEST(ProbeKeyframes, FallsBackToKeyFrameDecodeWhenPacketsNameNone) {
    TempDir dir;
    // The script answers by its arguments: the packet query gets an unflagged row and exit code 3,
    // the keyframe decode gets three times. Any other call exits with 9 and prints nothing.
    auto fake = write_program(dir / "ffprobe",
                              "case \"$*\" in\n"
                              "  *packet=pts_time,flags*) echo '0.000000,__'; echo ' packet trouble ' >&2; exit 3;;\n"
                              "  *'-skip_frame nokey'*) printf '0.000000\\n4.004000\\n2.002000\\n'; exit 0;;\n"
                              "esac\nexit 9\n");
    testing::internal::CaptureStderr();
    auto times = exporter::probe_keyframes(fake, "/videos/x.mp4");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(times.has_value()) << times.error();
    // 4.004 stays ahead of 2.002, which shows that the fallback's order is passed on as printed.
    EXPECT_EQ(*times, (std::vector<double>{0.0, 4.004, 2.002}));
    EXPECT_EQ(err,
              "[velmora-export] Packet keyframe probe returned 0 entries (exit 3); stderr: packet trouble\n"
              "[velmora-export] Frame-based keyframe probe found 3 entries (exit 0)\n");
}

TEST(ProbeKeyframes, OnlyAProgramThatCannotStartIsAnError) {
    TempDir dir;
    // Nothing was written to the folder, so the program cannot be started.
    auto missing = exporter::probe_keyframes(dir / "ffprobe", "/videos/x.mp4");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Failed to spawn ffprobe for keyframes: No such file or directory (os error 2)");

    // The script starts and then kills itself, so there is no exit code to report. Since it did
    // start, the result is an empty list and not an error.
    auto silent = write_program(dir / "silent", "kill -9 $$\n");
    testing::internal::CaptureStderr();
    auto none = exporter::probe_keyframes(silent, "/videos/x.mp4");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_NE(err.find("returned 0 entries (exit none, ended by a signal); stderr: \n"), std::string::npos) << err;
    EXPECT_NE(err.find("found 0 entries (exit none, ended by a signal)"), std::string::npos) << err;
}

TEST(ProbeKeyframes, RealSourceWithAKeyframeEvery60Frames) {
    TempDir dir;
    auto source = export_fixtures::sdr_h264_aac(dir.path());
    auto times = exporter::probe_keyframes(export_fixtures::program("ffprobe"), source.string());
    ASSERT_TRUE(times.has_value()) << times.error();
    // Sixty frames at 30000/1001 fps last 60 * 1001 / 30000 = 2.002 s; the sixth keyframe is frame
    // 300, at 10.01 s.
    const std::vector<double> want{0.0, 2.002, 4.004, 6.006, 8.008, 10.01};
    ASSERT_EQ(times->size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR((*times)[i], want[i], 1e-6);
}
