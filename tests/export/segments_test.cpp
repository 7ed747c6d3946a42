/*
 * Checks how a segment cut becomes an ffmpeg command line and what is reported when running it
 * fails. seek_split divides a start time into a jump to a keyframe and a remainder; segment_args
 * turns a SegmentCut into the full argument list, where those two numbers reappear as the two -ss
 * values. extract_segment runs the command, first with shell scripts in ffmpeg's place and then
 * with the real tool on a generated clip. A SegmentCut points to its colour plan and keyframe list
 * without holding them, so the tests keep both alive as local variables for as long as the cut is
 * used.
 */
#include "export/segments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/fixtures.hpp"
#include "export/probe.hpp"
#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

using exporter::ColorPlan;
using exporter::DecoderKind;
using exporter::EncoderBackend;
using exporter::EncoderKind;
using exporter::OutputCodec;
using exporter::SegmentCut;
using testing_support::TempDir;
using testing_support::write_program;
using Args = std::vector<std::string>;

// Decoding can only begin cleanly at a keyframe, so the start is split into a coarse seek to one
// and a fine remainder to be discarded after it.
TEST(SeekSplit, EntersAtTheLastKeyframeAtOrBeforeTheStart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start, duration;
        std::vector<double> keyframes;
        // The expected split; coarse plus fine equals the start unless the start was clamped or
        // moved to a later keyframe.
        double coarse, fine, d;
    };
    // With keyframes 0, 10 and 20, a start of 12.5 splits into 10 and 2.5, a start of exactly 10
    // leaves no remainder, and 25 enters at the last one, 20. Without keyframes the whole second
    // below is used, 12 and 0.5. If every keyframe is later, the first one is taken and the
    // remainder is 0, never negative. Negative or NaN starts and durations become 0.
    const Case cases[] = {
        {0, 3, {0, 10}, 0, 0, 3},      {12.5, 1, {0, 10, 20}, 10, 2.5, 1}, {12.5, 1, {}, 12, 0.5, 1},
        {12.5, 1, {13, 20}, 13, 0, 1}, {10, 1, {0, 10, 20}, 10, 0, 1},     {25, 1, {0, 10, 20}, 20, 5, 1},
        {-2, 5, {0, 10}, 0, 0, 5},     {nan, nan, {0, 10}, 0, 0, 0},       {3, -1, {}, 3, 0, 0},
    };
    for (const auto& c : cases) {
        auto s = exporter::seek_split(c.start, c.duration, c.keyframes);
        EXPECT_DOUBLE_EQ(s.coarse, c.coarse) << c.start;
        EXPECT_DOUBLE_EQ(s.fine, c.fine) << c.start;
        EXPECT_DOUBLE_EQ(s.duration, c.d) << c.start;
    }
}

namespace {

// With convert, the source claims the smpte170m matrix, which makes the plan ask for a conversion
// to bt709; without it the matrix is left absent and no conversion is added.
ColorPlan sdr_plan(bool convert = false) {
    exporter::Probe p;
    p.color_transfer = "bt709";
    // The explicit optional is needed because a string literal and nullopt have no common type for
    // the conditional.
    p.color_space = convert ? std::optional<std::string>("smpte170m") : std::nullopt;
    return ColorPlan::for_source(p);
}

// The smpte2084 transfer is what makes this an HDR plan; the two metadata texts may each be
// absent.
ColorPlan hdr_plan(std::optional<std::string> master, std::optional<std::string> cll) {
    exporter::Probe p;
    p.color_transfer = "smpte2084";
    p.master_display = std::move(master);
    p.max_cll = std::move(cll);
    return ColorPlan::for_source(p);
}

// The arguments that end each expected list: the audio codec, the index moved to the front of the
// file, and the output as a file: name.
Args tail(const std::string& out) { return {"-c:a", "alac", "-movflags", "+faststart", "file:" + out}; }

// Joins the parts in the order given, which the comparison depends on.
Args concat(std::initializer_list<Args> parts) {
    Args all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(SegmentArgs, GoldenArgumentLists) {
    const std::vector<double> kf{0, 10, 20};
    const std::vector<double> none;
    const std::vector<double> late{13};
    const ColorPlan sdr = sdr_plan(), bt601 = sdr_plan(true);
    // The letters and numbers are placeholders that must arrive in the x265 parameters unchanged.
    const ColorPlan hdr_full = hdr_plan("G(1,2)B(3,4)R(5,6)WP(7,8)L(9,10)", "1000,400");
    // Light level without mastering display: the expected x265 parameters then carry neither
    // hdr10=1 nor max-cll, just the base text.
    const ColorPlan hdr_cll_only = hdr_plan(std::nullopt, "1000,400");
    const EncoderKind x264{OutputCodec::H264, EncoderBackend::Software};
    const EncoderKind x265{OutputCodec::Hevc, EncoderBackend::Software};
    const EncoderKind vt265{OutputCodec::Hevc, EncoderBackend::VideoToolbox};
    const EncoderKind vaapi264{OutputCodec::H264, EncoderBackend::Vaapi};
    // Takes the value that follows the option name, so the expectation matches whichever device
    // the encoder arguments name on this machine.
    const std::string render_device = exporter::encoder_device_args(EncoderBackend::Vaapi).at(1);
    // Keyframes every 120 frames at 30000/1001 fps, since 120 * 1001 / 30000 is 4.004.
    const std::vector<double> ntsc_kf{0, 4.004, 8.008, 12.012};
    const Args head{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    const Args sdr_colour{"-color_primaries", "bt709", "-color_trc",   "bt709",
                          "-colorspace",      "bt709", "-color_range", "tv"};
    const Args hdr_colour{"-color_primaries", "bt2020",   "-color_trc",   "smpte2084",
                          "-colorspace",      "bt2020nc", "-color_range", "tv"};
    // Quality mode, used when the cut has no bit rate. The "negative" case sets 4000000 and gets
    // -b:v in place of -crf, with a maxrate of 1.5 times and a bufsize of twice that figure.
    const Args x264_args{"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"};
    // x265 gets the colour description a second time through its own parameters. The VideoToolbox
    // case has no such argument, even with full HDR metadata.
    const std::string x265_base = "colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:repeat-headers=1";

    struct Case {
        const char* label;
        // Filled by position in the cases below: source, output, bit rate, colour plan, encoder,
        // decoder, start, duration, keyframes and frame rate.
        SegmentCut cut;
        Args want;
    };
    // With a frame rate the times snap to whole frames. At 30000/1001 fps a start of 9 is frame
    // 269.73, rounded to 270, or 9.009 s; less the keyframe at 8.008 that leaves 1.001. The
    // duration of 2.9 is 86.9 frames, rounded to 87, or 2.9029 s. With no rate given, as in
    // "keyframes", the times pass through as they are. Decoder and encoder are chosen
    // independently: "negative" decodes with VideoToolbox and encodes with libx264.
    const Case cases[] = {
        {"start 0",
         {"/v/src.mp4", "/t/seg_0000.mp4", {}, &sdr, x264, DecoderKind::Software, 0, 2.5, &kf, {}},
         concat({head,
                 {"-ss", "0.000000", "-i", "file:/v/src.mp4", "-ss", "0.000000", "-t", "2.500000", "-vf",
                  "format=yuv420p"},
                 x264_args,
                 sdr_colour,
                 tail("/t/seg_0000.mp4")})},
        {"keyframes",
         {"/v/src.mp4", "/t/s.mp4", {}, &sdr, x264, DecoderKind::Software, 12.5, 1, &kf, {}},
         concat({head,
                 {"-ss", "10.000000", "-i", "file:/v/src.mp4", "-ss", "2.500000", "-t", "1.000000", "-vf",
                  "format=yuv420p"},
                 x264_args,
                 sdr_colour,
                 tail("/t/s.mp4")})},
        {"no keyframes",
         {"/v/src.mp4", "/t/s.mp4", {}, &sdr, x264, DecoderKind::Software, 12.5, 1, &none, {}},
         concat({head,
                 {"-ss", "12.000000", "-i", "file:/v/src.mp4", "-ss", "0.500000", "-t", "1.000000", "-vf",
                  "format=yuv420p"},
                 x264_args,
                 sdr_colour,
                 tail("/t/s.mp4")})},
        {"late keyframe",
         {"/v/src.mp4", "/t/s.mp4", {}, &sdr, x264, DecoderKind::Software, 12.5, 1, &late, {}},
         concat({head,
                 {"-ss", "13.000000", "-i", "file:/v/src.mp4", "-ss", "0.000000", "-t", "1.000000", "-vf",
                  "format=yuv420p"},
                 x264_args,
                 sdr_colour,
                 tail("/t/s.mp4")})},
        {"negative",
         {"/v/src.mp4", "/t/s.mp4", 4000000, &sdr, x264, DecoderKind::VideoToolbox, -2, -1, &kf, {}},
         concat({head,
                 {"-hwaccel", "videotoolbox", "-ss",      "0.000000", "-i",   "file:/v/src.mp4",
                  "-ss",      "0.000000",     "-t",       "0.000000", "-vf",  "format=yuv420p",
                  "-c:v",     "libx264",      "-preset",  "veryfast", "-b:v", "4000000",
                  "-maxrate", "6000000",      "-bufsize", "8000000"},
                 sdr_colour,
                 tail("/t/s.mp4")})},
        {"whole frames of a 29.97 fps source",
         {"/v/src.mp4", "/t/s.mp4", {}, &sdr, x264, DecoderKind::Software, 9, 2.9, &ntsc_kf, 30000.0 / 1001.0},
         concat({head,
                 {"-ss", "8.008000", "-i", "file:/v/src.mp4", "-ss", "1.001000", "-t", "2.902900", "-vf",
                  "format=yuv420p"},
                 x264_args,
                 sdr_colour,
                 tail("/t/s.mp4")})},
        {"vaapi decode and encode",
         {"/v/src.mp4", "/t/s.mp4", {}, &sdr, vaapi264, DecoderKind::Vaapi, 10, 1, &kf, 25.0},
         concat(
             {head,
              {"-hwaccel", "vaapi", "-vaapi_device", render_device, "-ss", "10.000000", "-i", "file:/v/src.mp4", "-ss",
               "0.000000", "-t", "1.000000", "-vf", "format=nv12,hwupload", "-c:v", "h264_vaapi", "-qp", "20"},
              sdr_colour,
              tail("/t/s.mp4")})},
        {"bt601",
         {"/v/src.mp4", "/t/s.mp4", {}, &bt601, x264, DecoderKind::Software, 0, 1, &kf, {}},
         concat({head,
                 {"-ss", "0.000000", "-i", "file:/v/src.mp4", "-ss", "0.000000", "-t", "1.000000", "-vf",
                  "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p"},
                 x264_args,
                 sdr_colour,
                 tail("/t/s.mp4")})},
        {"x265 hdr10",
         {"/v/src.mp4", "/t/s.mp4", {}, &hdr_full, x265, DecoderKind::Software, 0, 1, &kf, {}},
         concat(
             {head,
              {"-ss",        "0.000000",
               "-i",         "file:/v/src.mp4",
               "-ss",        "0.000000",
               "-t",         "1.000000",
               "-vf",        "format=yuv420p10le",
               "-c:v",       "libx265",
               "-profile:v", "main10",
               "-preset",    "faster",
               "-crf",       "20",
               "-tag:v",     "hvc1"},
              hdr_colour,
              {"-x265-params", x265_base + ":hdr10=1:master-display=G(1,2)B(3,4)R(5,6)WP(7,8)L(9,10):max-cll=1000,400"},
              tail("/t/s.mp4")})},
        {"x265 cll only",
         {"/v/src.mp4", "/t/s.mp4", {}, &hdr_cll_only, x265, DecoderKind::Software, 0, 1, &kf, {}},
         concat({head,
                 {"-ss",        "0.000000",
                  "-i",         "file:/v/src.mp4",
                  "-ss",        "0.000000",
                  "-t",         "1.000000",
                  "-vf",        "format=yuv420p10le",
                  "-c:v",       "libx265",
                  "-profile:v", "main10",
                  "-preset",    "faster",
                  "-crf",       "20",
                  "-tag:v",     "hvc1"},
                 hdr_colour,
                 {"-x265-params", x265_base},
                 tail("/t/s.mp4")})},
        {"videotoolbox hevc",
         {"/v/src.mp4", "/t/s.mp4", {}, &hdr_full, vt265, DecoderKind::Software, 0, 1, &kf, {}},
         concat({head,
                 {"-ss",         "0.000000",
                  "-i",          "file:/v/src.mp4",
                  "-ss",         "0.000000",
                  "-t",          "1.000000",
                  "-vf",         "format=p010le",
                  "-c:v",        "hevc_videotoolbox",
                  "-profile:v",  "main10",
                  "-prio_speed", "1",
                  "-q:v",        "65",
                  "-tag:v",      "hvc1"},
                 hdr_colour,
                 tail("/t/s.mp4")})},
        {"option-like source",
         {"-i", "/t/s.mp4", {}, &sdr, x264, DecoderKind::Software, 0, 1, &kf, {}},
         concat({head,
                 {"-ss", "0.000000", "-i", "file:" + std::filesystem::absolute("-i").string(), "-ss", "0.000000", "-t",
                  "1.000000", "-vf", "format=yuv420p"},
                 x264_args,
                 sdr_colour,
                 tail("/t/s.mp4")})},
    };
    // Order is compared too, because ffmpeg applies options to the next file named: -ss before -i
    // seeks in the input, while -ss after it drops decoded output. Hardware decoding options
    // likewise have to precede -i.
    for (const auto& c : cases) EXPECT_EQ(exporter::segment_args(c.cut), c.want) << c.label;
}

TEST(ExtractSegment, FailureTextsCarryTheLastStderrLine) {
    TempDir dir;
    const ColorPlan plan = sdr_plan();
    const std::vector<double> kf;
    // No bit rate, a default encoder and no frame rate; plan and kf are held by address.
    SegmentCut cut{"/v/src.mp4", dir / "s.mp4", {}, &plan, {}, DecoderKind::Software, 1, 2.5, &kf, {}};
    struct Case {
        std::string body;
        std::string want;
    };
    // The last line of standard error is quoted with its trailing space and newline removed, and
    // the earlier line is dropped. A signal leaves no exit code, hence "exit none". A script that
    // exits with 0 counts as success although it writes no segment, so success here says nothing
    // about the output's contents.
    const Case cases[] = {
        {"printf 'a\\r\\nlast line \\n' >&2; exit 1\n",
         "ffmpeg segment extraction failed (exit 1) for start=1.000s duration=2.500s: last line"},
        {"kill -9 $$\n",
         "ffmpeg segment extraction failed (exit none, ended by a signal) for start=1.000s duration=2.500s: "},
        {"exit 0\n", ""},
    };
    for (const auto& c : cases) {
        auto r = exporter::extract_segment(write_program(dir / "ffmpeg", c.body), cut);
        // Success is mapped to an empty string so that it can be compared with an empty want.
        EXPECT_EQ(r ? std::string() : r.error(), c.want) << c.body;
    }
    // The message shows the start as asked, -2.000s, although the seek itself clamps it to 0.
    cut.start = -2;
    auto shown = exporter::extract_segment(write_program(dir / "ffmpeg", "exit 2\n"), cut);
    EXPECT_EQ(shown.error(), "ffmpeg segment extraction failed (exit 2) for start=-2.000s duration=2.500s: ");
    // A program that never started gets its own wording, without exit code or times.
    auto missing = exporter::extract_segment(dir / "none", cut);
    EXPECT_EQ(missing.error(), "Failed to spawn ffmpeg for segment: No such file or directory (os error 2)");
}

TEST(ExtractSegment, RealCutBetweenKeyframesHasTheAskedLength) {
    TempDir dir;
    auto source = export_fixtures::sdr_h264_aac(dir.path(), "320x180", 8);
    auto ffprobe = export_fixtures::program("ffprobe");
    auto probe = exporter::probe_source(ffprobe, source.string());
    ASSERT_TRUE(probe.has_value());
    const ColorPlan plan = ColorPlan::for_source(*probe);
    // Given by hand rather than read from the clip, one per 60 frames at 30000/1001 fps. A start
    // of 3.1 therefore enters at 2.002 and drops the next 1.098 seconds.
    const std::vector<double> kf{0, 2.002, 4.004, 6.006};
    SegmentCut cut{source.string(), dir / "seg.mp4", {}, &plan, {}, DecoderKind::Software, 3.1, 2.5, &kf, {}};
    auto r = exporter::extract_segment(export_fixtures::program("ffmpeg"), cut);
    ASSERT_TRUE(r.has_value()) << r.error();
    // csv=p=0 leaves out the section name, so ffprobe prints the bare duration, and stod stops at
    // the newline after it.
    auto run = exporter::run_process(ffprobe,
                                     {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration",
                                      "-of", "csv=p=0", (dir / "seg.mp4").string()},
                                     {exporter::Output::Capture, exporter::Output::Discard});
    ASSERT_TRUE(run.has_value());
    // The tolerance of 0.05 s is about one and a half frames at 29.97 fps, as a cut can only end
    // on a frame.
    EXPECT_NEAR(std::stod(run->out), 2.5, 0.05) << run->out;
    EXPECT_TRUE(exporter::segment_has_streams(ffprobe, dir / "seg.mp4"));

    // Past the source's end the cut succeeds but holds no stream.
    cut.start = 20;
    // A separate output name, so the good segment written before cannot satisfy the check below.
    cut.output = dir / "past.mp4";
    // ffmpeg's success alone does not show that anything was cut, which is why segment_has_streams
    // has to be asked as well.
    ASSERT_TRUE(exporter::extract_segment(export_fixtures::program("ffmpeg"), cut).has_value());
    EXPECT_FALSE(exporter::segment_has_streams(ffprobe, dir / "past.mp4"));
}
