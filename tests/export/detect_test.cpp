/*
 * Checks how the export finds a working hardware encoder and decoder by running short ffmpeg
 * trials and caching the outcome. Shell scripts take ffmpeg's place: they log their arguments, one
 * line per run, and pass or fail as the test wants. The tests compare the chosen backend, then
 * count and read the log lines, since a missing line is the proof that a cached result was used.
 * The caches outlive a single call, so they are reset between cases. The last test runs a real
 * ffmpeg.
 */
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
    // Both texts are placed between single quotes in the script, so neither may contain one. The
    // message goes through '%s', so a percent sign in it is printed as it is.
    return write_program(dir / "ffmpeg", "echo \"$*\" >> '" + (dir / "log").string() +
                                             "'\n"
                                             "for a in \"$@\"; do [ \"$a\" = '" +
                                             pass_on +
                                             "' ] && exit 0; done\n"
                                             "printf '%s' '" +
                                             stderr_text + "' >&2\nexit " + std::to_string(code) + "\n");
}

// Only text closed by a newline counts as a line, which suits the scripts because echo ends each
// entry with one. A log that no trial has created is expected to give an empty list.
std::vector<std::string> lines(const std::filesystem::path& path) {
    std::vector<std::string> out;
    std::string text = read_text(path), line;
    for (char c : text) {
        if (c == '\n') out.push_back(std::exchange(line, ""));
        else line += c;
    }
    return out;
}

// The detection caches are shared by the whole process, so they are reset on both sides of a test.
// Each test gets its own fixture object and thus its own folder and log.
class Detection : public testing::Test {
protected:
    void SetUp() override { exporter::reset_detection_caches(); }
    void TearDown() override { exporter::reset_detection_caches(); }
    TempDir dir;
};

// A stand-in ffmpeg for a machine whose working backends are `working` (encoder names, or
// "vaapi" for hardware decoding): it logs its arguments and passes a trial only for those. Like
// the real program, VA-API encoding works only with a render device and frames uploaded to it.
std::filesystem::path machine(const TempDir& dir, const std::vector<std::string>& working) {
    // Logging comes before any check, so failed trials are counted as well.
    std::string body = "echo \"$*\" >> '" + (dir / "log").string() + "'\n";
    for (const auto& w : working) {
        // The plain name "vaapi" does not end in "_vaapi" and so reaches the decoding branch. The
        // pattern also fixes the order: device first, then hwupload directly before the encoder.
        // The space after the name stops it from matching a longer one.
        if (w.ends_with("_vaapi"))
            body += "case \"$*\" in *'-vaapi_device /dev/dri/renderD'*'hwupload -c:v " + w + " '*) exit 0;; esac\n";
        else if (w == "vaapi") body += "case \"$*\" in *'-hwaccel vaapi '*) exit 0;; esac\n";
        else body += "case \"$*\" in *'-c:v " + w + " '*) exit 0;; esac\n";
    }
    return write_program(dir / "ffmpeg", body + "echo 'Error initializing output stream' >&2\nexit 1\n");
}

// The trial line that used `encoder`; the trials run at once, so the log's order is not theirs.
std::string trial_of(const std::vector<std::string>& trials, const std::string& encoder) {
    for (const auto& t : trials)
        if (t.find("-c:v " + encoder + " ") != std::string::npos) return t;
    // An empty string means that no trial used the encoder; callers compare against it.
    return "";
}

}  // namespace

// The preference is NVENC, Quick Sync, VA-API, AMF and then software, whatever the order in the
// working list. With h264_amf and h264_vaapi both working, VA-API wins.
TEST_F(Detection, LinuxOrderPicksTheFirstWorkingBackend) {
    struct Case {
        std::vector<std::string> working;
        EncoderBackend want;
    };
    const Case cases[] = {
        {{}, EncoderBackend::Software},
        {{"h264_amf"}, EncoderBackend::Amf},
        {{"h264_amf", "h264_vaapi"}, EncoderBackend::Vaapi},
        {{"h264_vaapi", "h264_qsv"}, EncoderBackend::QuickSync},
        {{"h264_amf", "h264_vaapi", "h264_qsv", "h264_nvenc"}, EncoderBackend::Nvenc},
        {{"h264_videotoolbox"}, EncoderBackend::Software},  // never tried here
    };
    for (const auto& c : cases) {
        // The rows share one folder and one script path, so without the reset and the removal a
        // row would see the result and the log lines of the row before.
        exporter::reset_detection_caches();
        std::filesystem::remove(dir / "log");
        auto ffmpeg = machine(dir, c.working);
        EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264), (EncoderKind{OutputCodec::H264, c.want}))
            << testing::PrintToString(c.working);
        auto trials = lines(dir / "log");
        // All four trials run in each row, even when the most preferred backend works.
        EXPECT_EQ(trials.size(), 4u);
        for (const char* e : {"h264_nvenc", "h264_qsv", "h264_vaapi", "h264_amf"})
            EXPECT_NE(trial_of(trials, e), "") << e;
        for (const auto& t : trials) EXPECT_EQ(t.find("videotoolbox"), std::string::npos) << t;
    }
}

TEST_F(Detection, TrialArgumentsAndCachePerCodec) {
    auto ffmpeg = machine(dir, {"h264_vaapi", "hevc_vaapi"});
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264),
              (EncoderKind{OutputCodec::H264, EncoderBackend::Vaapi}));
    auto trials = lines(dir / "log");
    // The device path is asked from the code under test, because the render node can differ
    // between machines.
    const std::string device = exporter::encoder_device_args(EncoderBackend::Vaapi).at(1);
    // The trial input is generated, so no file is needed. It lasts 0.04 s at 30 fps, 0.04 x 30 =
    // 1.2 frame intervals, which keeps a trial short.
    const std::string black = "-f lavfi -i color=c=black:s=1920x1080:d=0.04:r=30 ";
    EXPECT_EQ(trial_of(trials, "h264_nvenc"), "-y -hide_banner -loglevel error " + black +
                                                  "-vf format=yuv420p -c:v h264_nvenc -preset p4 -rc vbr -cq 19 -b:v 0 "
                                                  "-f null -");
    EXPECT_EQ(trial_of(trials, "h264_qsv"), "-y -hide_banner -loglevel error " + black +
                                                "-vf format=nv12 -c:v h264_qsv -preset veryfast -global_quality 20 "
                                                "-f null -");
    EXPECT_EQ(trial_of(trials, "h264_vaapi"), "-y -hide_banner -loglevel error -vaapi_device " + device + " " + black +
                                                  "-vf format=nv12,hwupload -c:v h264_vaapi -qp 20 -f null -");
    EXPECT_EQ(trial_of(trials, "h264_amf"),
              "-y -hide_banner -loglevel error " + black +
                  "-vf format=nv12 -c:v h264_amf -quality speed -rc cqp -qp_i 20 -qp_p 20 -f null -");

    // Cached: no trial for the same codec, trials again for the other codec.
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264).backend, EncoderBackend::Vaapi);
    EXPECT_EQ(lines(dir / "log").size(), 4u);
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::Hevc),
              (EncoderKind{OutputCodec::Hevc, EncoderBackend::Vaapi}));
    auto all = lines(dir / "log");
    ASSERT_EQ(all.size(), 8u);
    // The log grows by one batch per codec, so entries 4 to 7 are the HEVC trials. Within a batch
    // the order is open, hence the search by encoder name.
    std::vector<std::string> hevc(all.begin() + 4, all.end());
    EXPECT_EQ(trial_of(hevc, "hevc_vaapi"),
              "-y -hide_banner -loglevel error -vaapi_device " + device + " " + black +
                  "-vf format=p010le,hwupload -c:v hevc_vaapi -profile:v main10 -qp 20 -tag:v hvc1 -f null -");
    EXPECT_NE(trial_of(hevc, "hevc_nvenc").find("-vf format=p010le -c:v hevc_nvenc -profile:v main10"),
              std::string::npos);
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::Hevc).name(), "VA-API (hevc_vaapi)");
    EXPECT_EQ(lines(dir / "log").size(), 8u);
}

TEST_F(Detection, NoPassingTrialOrNoProgramFallsBackToSoftware) {
    // No argument equals "never", so each trial fails.
    auto ffmpeg = fake_ffmpeg(dir, "never");
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264),
              (EncoderKind{OutputCodec::H264, EncoderBackend::Software}));
    EXPECT_EQ(lines(dir / "log").size(), 4u);
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264).name(), "software, fallback (libx264)");
    EXPECT_EQ(lines(dir / "log").size(), 4u);  // the software result is cached as well

    exporter::reset_detection_caches();
    // A program that cannot be started counts as a failed trial, not as an error for the caller.
    EXPECT_EQ(exporter::detect_best_encoder(dir / "missing", OutputCodec::Hevc).backend, EncoderBackend::Software);
}

TEST_F(Detection, DecoderTrialOnlyForKnownCodecsAndCachedPerCodecAndPixelFormat) {
    auto ffmpeg = machine(dir, {"vaapi"});
    exporter::Probe probe;

    // This machine would pass a VA-API trial, so software here shows that an unlisted or unknown
    // codec is turned away before any trial.
    probe.video_codec = "mpeg4";
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::Software);
    probe.video_codec.reset();
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::Software);
    EXPECT_TRUE(lines(dir / "log").empty());

    probe.video_codec = "vp9";
    probe.pix_fmt = "yuv420p";
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::Vaapi);
    // The path is not part of the cache key, so another file with the same codec and pixel format
    // costs no trial.
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/other.mp4"), DecoderKind::Vaapi);
    probe.pix_fmt = "yuv420p10le";
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::Vaapi);
    probe.video_codec = "h264";
    // A missing pixel format is a key of its own and is cached too.
    probe.pix_fmt.reset();
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::Vaapi);
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, "/v/a.mp4"), DecoderKind::Vaapi);
    auto trials = lines(dir / "log");
    // Five calls with three distinct keys, vp9 with two formats and h264 with none, make three
    // trials.
    ASSERT_EQ(trials.size(), 3u);
    // -hwaccel and -t stand before -i, so they apply to the input: at most half a second is read.
    EXPECT_EQ(trials[0],
              "-hide_banner -nostdin -loglevel warning -hwaccel vaapi -t 0.5 -i file:/v/a.mp4 "
              "-map 0:v:0 -f null -");
}

// ffmpeg can fall back to software decoding when the hardware setup fails and still exit with 0,
// so the messages have to be checked too. Other text on standard error does not spoil a trial.
TEST_F(Detection, DecoderTrialFailsOnKnownMessagesEvenWithExitZero) {
    struct Case {
        std::string stderr_text;
        int code;
        DecoderKind want;
    };
    const Case cases[] = {
        {"[h264] Failed setup for format vaapi: hwaccel initialisation returned error.", 0, DecoderKind::Software},
        {"hwaccel initialisation returned error", 0, DecoderKind::Software},
        {"harmless warning", 0, DecoderKind::Vaapi},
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
    // The result depends on the machine: where a hardware encoder or decoder works, these
    // expectations do not hold.
    auto ffmpeg = export_fixtures::program("ffmpeg");
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::H264),
              (EncoderKind{OutputCodec::H264, EncoderBackend::Software}));
    EXPECT_EQ(exporter::detect_best_encoder(ffmpeg, OutputCodec::Hevc),
              (EncoderKind{OutputCodec::Hevc, EncoderBackend::Software}));
    // The decoder trial opens the source, so a real clip is needed for the real program.
    auto source = export_fixtures::sdr_h264_aac(dir.path(), "320x180", 1);
    exporter::Probe probe;
    probe.video_codec = "h264";
    probe.pix_fmt = "yuv420p";
    EXPECT_EQ(exporter::detect_best_decoder(ffmpeg, probe, source.string()), DecoderKind::Software);
}
