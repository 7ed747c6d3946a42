#include "export/detect.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "export/fixtures.hpp"
#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

using exporter::DecoderKind;
using exporter::EncoderBackend;
using exporter::EncoderKind;
using exporter::OutputCodec;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_program;

namespace {

// A fake ffmpeg that appends its arguments as one line to `log` and passes only when one of its
// arguments equals `pass_on` (or prints `stderr_text` and exits with `code` otherwise).
std::filesystem::path fake_ffmpeg(const TempDir& dir, const std::string& pass_on, const std::string& stderr_text = "",
                                  int code = 1) {
    return write_program(dir / "ffmpeg", "echo \"$*\" >> '" + (dir / "log").string() +
                                             "'\n"
                                             "for a in \"$@\"; do [ \"$a\" = '" +
                                             pass_on +
                                             "' ] && exit 0; done\n"
                                             "printf '%s' '" +
                                             stderr_text + "' >&2\nexit " + std::to_string(code) + "\n");
}

std::vector<std::string> lines(const std::filesystem::path& path) {
    std::vector<std::string> out;
    std::string text = read_text(path), line;
    for (char c : text) {
        if (c == '\n') out.push_back(std::exchange(line, ""));
        else line += c;
    }
    return out;
}

class Detection : public testing::Test {
protected:
    void SetUp() override { exporter::reset_detection_caches(); }
    void TearDown() override { exporter::reset_detection_caches(); }
    TempDir dir;
};

}  // namespace

TEST_F(Detection, TriesHardwareEncodersInOrderAndCachesPerCodec) {
    auto ffmpeg = fake_ffmpeg(dir, "h264_videotoolbox");
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264),
              (EncoderKind{OutputCodec::H264, EncoderBackend::VideoToolbox}));
    auto trials = lines(dir / "log");
    ASSERT_EQ(trials.size(), 4u);
    const char* encoders[] = {"h264_nvenc", "h264_qsv", "h264_amf", "h264_videotoolbox"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NE(trials[i].find(encoders[i]), std::string::npos) << trials[i];
    EXPECT_TRUE(
        trials[0].starts_with("-y -hide_banner -loglevel error -f lavfi -i color=c=black:s=1920x1080:d=0.04:r=30 "
                              "-vf format=yuv420p -c:v h264_nvenc -preset p4 -rc vbr -cq 19 -b:v 0 -f null -"))
        << trials[0];
    EXPECT_NE(trials[1].find("-vf format=nv12 -c:v h264_qsv"), std::string::npos) << trials[1];

    // Cached: no trial for the same codec, trials again for the other codec.
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264).backend, EncoderBackend::VideoToolbox);
    EXPECT_EQ(lines(dir / "log").size(), 4u);
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::Hevc),
              (EncoderKind{OutputCodec::Hevc, EncoderBackend::Software}));
    auto all = lines(dir / "log");
    ASSERT_EQ(all.size(), 8u);
    EXPECT_NE(all[4].find("-vf format=p010le -c:v hevc_nvenc -profile:v main10"), std::string::npos) << all[4];
    for (const auto& t : all) EXPECT_EQ(t.find("vaapi"), std::string::npos) << t;
}

TEST_F(Detection, NoPassingTrialOrNoProgramFallsBackToSoftware) {
    auto ffmpeg = fake_ffmpeg(dir, "never");
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264),
              (EncoderKind{OutputCodec::H264, EncoderBackend::Software}));
    EXPECT_EQ(lines(dir / "log").size(), 4u);
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264).name(), "software, fallback (libx264)");
    EXPECT_EQ(lines(dir / "log").size(), 4u);  // the software result is cached as well

    exporter::reset_detection_caches();
    EXPECT_EQ(exporter::detect_best_encoder(dir / "missing", OutputCodec::Hevc).backend, EncoderBackend::Software);
}

TEST_F(Detection, DecoderTrialOnlyForKnownCodecsAndCachedPerCodecAndPixelFormat) {
    auto ffmpeg = fake_ffmpeg(dir, "videotoolbox");
    exporter::Probe probe;

    probe.video_codec = "mpeg4";
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::Software);
    probe.video_codec.reset();
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::Software);
    EXPECT_TRUE(lines(dir / "log").empty());

    probe.video_codec = "vp9";
    probe.pix_fmt = "yuv420p";
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::VideoToolbox);
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/other.mp4"), DecoderKind::VideoToolbox);
    probe.pix_fmt = "yuv420p10le";
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::VideoToolbox);
    probe.video_codec = "h264";
    probe.pix_fmt.reset();
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::VideoToolbox);
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::VideoToolbox);
    auto trials = lines(dir / "log");
    ASSERT_EQ(trials.size(), 3u);
    EXPECT_EQ(trials[0],
              "-hide_banner -nostdin -loglevel warning -hwaccel videotoolbox -t 0.5 -i file:/v/a.mp4 "
              "-map 0:v:0 -f null -");
}

TEST_F(Detection, DecoderTrialFailsOnKnownMessagesEvenWithExitZero) {
    struct Case {
        std::string stderr_text;
        int code;
        DecoderKind want;
    };
    const Case cases[] = {
        {"[h264] Failed setup for format videotoolbox_vld: hwaccel initialisation returned error.", 0,
         DecoderKind::Software},
        {"hwaccel initialisation returned error", 0, DecoderKind::Software},
        {"harmless warning", 0, DecoderKind::VideoToolbox},
        {"", 1, DecoderKind::Software},
    };
    for (const auto& c : cases) {
        exporter::reset_detection_caches();
        std::filesystem::remove(dir / "log");
        auto ffmpeg = fake_ffmpeg(dir, "never", c.stderr_text, c.code);
        exporter::Probe probe;
        probe.video_codec = "hevc";
        probe.pix_fmt = "yuv420p10le";
        EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), c.want) << c.stderr_text;
        EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), c.want) << c.stderr_text;
        EXPECT_EQ(lines(dir / "log").size(), 1u) << c.stderr_text;  // the result is cached either way
    }
}

TEST_F(Detection, DebianFfmpegWithoutHardwareGivesSoftware) {
    auto ffmpeg = export_fixtures::program("ffmpeg");
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264),
              (EncoderKind{OutputCodec::H264, EncoderBackend::Software}));
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::Hevc),
              (EncoderKind{OutputCodec::Hevc, EncoderBackend::Software}));
    auto source = export_fixtures::sdr_h264_aac(dir.path(), "320x180", 1);
    exporter::Probe probe;
    probe.video_codec = "h264";
    probe.pix_fmt = "yuv420p";
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, source.string()), DecoderKind::Software);
}
