/*
 * Checks how ffprobe's JSON is condensed into a Probe, first from literal text and then through a
 * running program. The StreamProbe tests hand read_stream_probe JSON that is mostly assembled by
 * streams(). The ProbeSource tests give probe_source small shell scripts in ffprobe's place, to
 * control its output and exit code or to log its arguments, and also the real tool on generated
 * clips. Both functions yield either a value or an error text, so a test asserts which one it got
 * before reading it. Tests that need files make their own TempDir and share no state.
 */
#include "export/probe.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "export/fixtures.hpp"
#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

using exporter::Probe;
using exporter::read_stream_probe;
using testing_support::TempDir;
using testing_support::write_program;

namespace {
// The list goes inside the array brackets and rest goes after them, so a non-empty rest must bring
// its own leading comma: streams("", ",\"format\":null") gives {"streams":[],"format":null}.
std::string streams(const std::string& list, const std::string& rest = "") {
    return R"({"streams":[)" + list + "]" + rest + "}";
}
}  // namespace

TEST(StreamProbe, CondensesTheFirstVideoAndAudioStreamsAndTheFormat) {
    // The first video stream wins over the later mjpeg one, and the data stream is skipped. For
    // audio, the stream that first names a codec decides: the unnamed one with 64000 gives way to
    // aac, and opus comes too late to count.
    auto p = read_stream_probe(streams(
        R"({"codec_type":"video","codec_name":"h264","r_frame_rate":"30000/1001","avg_frame_rate":"1/1",
            "width":1280,"height":720,"pix_fmt":"yuv420p","color_transfer":"bt709","color_primaries":"bt709",
            "color_space":"bt709","bit_rate":"8000000","tags":{"x":1}},
           {"codec_type":"video","codec_name":"mjpeg","width":90,"height":90,"bit_rate":"1"},
           {"codec_type":"data","codec_name":"bin_data"},
           {"codec_type":"audio","bit_rate":"64000"},
           {"codec_type":"audio","codec_name":"aac"},
           {"codec_type":"audio","codec_name":"opus","bit_rate":"96000"})",
        R"(,"format":{"format_name":"mov,mp4","bit_rate":"+9000000","duration":"12.0"})"));
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->video_codec, "h264");
    // r_frame_rate takes precedence; using avg_frame_rate would give 1.0 here instead of about
    // 29.97.
    EXPECT_DOUBLE_EQ(p->fps.value(), 30000.0 / 1001.0);
    EXPECT_EQ(p->width, 1280u);
    EXPECT_EQ(p->height, 720u);
    EXPECT_EQ(p->pix_fmt, "yuv420p");
    EXPECT_EQ(p->color_space, "bt709");
    EXPECT_EQ(p->video_bit_rate, 8000000u);
    EXPECT_EQ(p->audio_codec, "aac");
    EXPECT_EQ(p->audio_bit_rate, std::nullopt);  // overwritten by the stream that named the codec
    EXPECT_EQ(p->format_name, "mov,mp4");
    // A leading plus sign is accepted, so "+9000000" reads as 9000000.
    EXPECT_EQ(p->format_bit_rate, 9000000u);
    EXPECT_EQ(p->master_display, std::nullopt);
}

TEST(StreamProbe, FrameRateAndBitRateForms) {
    struct Case {
        // Spliced in after the codec_type member and its comma, so it must hold at least one JSON
        // member to keep the text valid.
        std::string video;
        std::optional<double> fps;
        std::optional<std::uint64_t> bit_rate;
    };
    // A present but unusable r_frame_rate of 0/0 does not fall back to avg_frame_rate, while an
    // absent or null one does, giving 25.0 in the third case. Bit rate strings that are not plain
    // unsigned numbers become absent rather than failing the reading.
    const Case cases[] = {
        {R"("r_frame_rate":"0/0","avg_frame_rate":"30/1")", std::nullopt, std::nullopt},
        {R"("avg_frame_rate":"30000/1001")", 30000.0 / 1001.0, std::nullopt},
        {R"("r_frame_rate":null,"avg_frame_rate":"25/1")", 25.0, std::nullopt},
        {R"("bit_rate":"+128000")", std::nullopt, 128000},
        {R"("bit_rate":"128 000")", std::nullopt, std::nullopt},
        {R"("bit_rate":"-1")", std::nullopt, std::nullopt},
        {R"("bit_rate":"N/A")", std::nullopt, std::nullopt},
        {R"("bit_rate":"")", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto p = read_stream_probe(streams(R"({"codec_type":"video",)" + c.video + "}"));
        ASSERT_TRUE(p.has_value()) << c.video << ": " << p.error();
        EXPECT_EQ(p->fps, c.fps) << c.video;
        EXPECT_EQ(p->video_bit_rate, c.bit_rate) << c.video;
    }
}

// The input does hold one audio stream, whose codec and bit rate are still read. A null format
// counts as absent, unlike the array format in the next test, which is an error.
TEST(StreamProbe, WithoutVideoOrAudioOrFormatEverythingIsAbsent) {
    auto p = read_stream_probe(
        streams(R"({"codec_type":"audio","codec_name":"mp3","bit_rate":"128000"})", R"(,"format":null)"));
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->video_codec, std::nullopt);
    EXPECT_EQ(p->width, std::nullopt);
    EXPECT_EQ(p->fps, std::nullopt);
    EXPECT_EQ(p->audio_bit_rate, 128000u);
    EXPECT_EQ(p->format_name, std::nullopt);
}

TEST(StreamProbe, AWrongShapeFailsTheWholeReading) {
    struct Case {
        std::string text;
        std::string mentions;  // the key or position named by the reader
    };
    // A mistyped value is fatal, where an unparsable string above was merely absent. 4294967296 is
    // 2^32, one more than a 32-bit unsigned width can hold, and 12.0 is refused because it is
    // written as a fraction. A bit rate must be a string, so the bare number 128000 fails. The
    // streams key is required and may not be null, whereas an absent format passes elsewhere.
    const Case cases[] = {
        {streams(R"({"codec_name":"h264"})"), "codec_type"},
        {streams(R"({"codec_type":"video","width":"1280"})"), "width"},
        {streams(R"({"codec_type":"video","width":-1})"), "width"},
        {streams(R"({"codec_type":"video","width":4294967296})"), "width"},
        {streams(R"({"codec_type":"video","width":12.0})"), "width"},
        {streams(R"({"codec_type":"video","bit_rate":128000})"), "bit_rate"},
        {streams(R"({"codec_type":"video"})", R"(,"format":{"bit_rate":5})"), "format.bit_rate"},
        {streams(R"({"codec_type":"video"})", R"(,"format":[])"), "format"},
        {R"({"format":{}})", "streams"},
        {R"({"streams":null})", "streams"},
        {"", "line 1"},
        {streams("") + " trailing", "line 1"},
        {"[]", "FfProbe"},
    };
    for (const auto& c : cases) {
        auto p = read_stream_probe(c.text);
        ASSERT_FALSE(p.has_value()) << c.text;
        EXPECT_TRUE(p.error().starts_with("Invalid ffprobe JSON: ")) << p.error();
        EXPECT_NE(p.error().find(c.mentions), std::string::npos) << p.error();
    }
    // Whitespace after the document is allowed, in contrast to the trailing word above, and an
    // empty stream list is a valid reading.
    EXPECT_TRUE(read_stream_probe(streams("") + " \n\t").has_value());
    EXPECT_TRUE(read_stream_probe("{\"streams\":[{\"codec_type\":\"video\",\"codec_name\":\"caf\xFF\"}]}")
                    .has_value());  // invalid UTF-8 is replaced, not fatal
}

TEST(ProbeSource, ReportsAFailingOrMissingFfprobe) {
    TempDir dir;
    // The doubled backslashes leave \n for the shell's printf to expand, so two lines reach
    // standard error before the exit with 1.
    auto fake = write_program(dir / "ffprobe", "printf 'first line\\n  second line  \\n' >&2\nexit 1\n");
    auto r = exporter::probe_source(fake, "/videos/x.mp4");
    ASSERT_FALSE(r.has_value());
    // The error keeps standard error verbatim, with its indentation, trailing spaces and final
    // newline.
    EXPECT_EQ(r.error(), "ffprobe failed (exit 1): first line\n  second line  \n");

    auto missing = exporter::probe_source(dir / "nothing", "/videos/x.mp4");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "Failed to spawn ffprobe: No such file or directory (os error 2)");

    // The script exits with 0 after printing truncated JSON, so the failure has to come from the
    // parser and not from the exit code.
    auto garbage = write_program(dir / "garbage", "echo '{\"streams\": [' \n");
    auto bad = exporter::probe_source(garbage, "/videos/x.mp4");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().starts_with("Invalid ffprobe JSON: ")) << bad.error();
}

TEST(ProbeSource, PassesTheSourceAsAFileNeverAsAnOptionOrProtocol) {
    TempDir dir;
    auto log = dir / "args";
    // Logs one argument per line, then prints an empty stream list so that probe_source succeeds
    // and the loop can look at the log.
    auto fake = write_program(
        dir / "ffprobe", "for a in \"$@\"; do echo \"$a\" >> '" + log.string() + "'; done\necho '{\"streams\":[]}'\n");
    for (std::string source : {"-i", "http://example.invalid/x.mp4", "concat:a.mp4|b.mp4"}) {
        // The script appends, so without this the log would still hold the arguments of the
        // previous source.
        std::filesystem::remove(log);
        ASSERT_TRUE(exporter::probe_source(fake, source).has_value());
        std::string args = testing_support::read_text(log);
        // Starting the search at size - 2 steps over the final newline and finds the one before
        // the last line. For "-v\nfile:/x\n", of 11 characters, the search starts at 9, finds 2,
        // and the substring from 3 is "file:/x\n".
        std::string last = args.substr(args.rfind('\n', args.size() - 2) + 1);
        // The "file:" prefix stops ffprobe from reading the name as a protocol, and the absolute
        // path stops it from starting with a dash: "-i" becomes file: plus the working directory
        // plus "/-i".
        EXPECT_EQ(last, "file:" + std::filesystem::absolute(source).string() + "\n") << source;
    }
}

TEST(ProbeSource, RealSourcesIncludingHdr10SideData) {
    TempDir dir;
    auto ffprobe = export_fixtures::program("ffprobe");

    auto sdr = exporter::probe_source(ffprobe, export_fixtures::sdr_h264_aac(dir.path(), "320x180", 2).string());
    ASSERT_TRUE(sdr.has_value()) << sdr.error();
    EXPECT_EQ(sdr->video_codec, "h264");
    EXPECT_EQ(sdr->audio_codec, "aac");
    EXPECT_EQ(sdr->width, 320u);
    EXPECT_EQ(sdr->height, 180u);
    EXPECT_DOUBLE_EQ(sdr->fps.value(), 30000.0 / 1001.0);
    EXPECT_EQ(sdr->pix_fmt, "yuv420p");
    EXPECT_TRUE(sdr->video_bit_rate.has_value());
    // ffprobe reports a comma-separated list of format names, so this searches for mp4 in it. An
    // absent name becomes an empty string and fails the check instead of throwing.
    EXPECT_TRUE(sdr->format_name.value_or("").find("mp4") != std::string::npos);

    auto sd = exporter::probe_source(ffprobe, export_fixtures::bt601_no_audio(dir.path(), 2).string());
    ASSERT_TRUE(sd.has_value()) << sd.error();
    EXPECT_EQ(sd->color_space, "smpte170m");
    EXPECT_EQ(sd->audio_codec, std::nullopt);
    EXPECT_EQ(sd->audio_bit_rate, std::nullopt);
    EXPECT_DOUBLE_EQ(sd->fps.value(), 25.0);

    auto hdr = exporter::probe_source(ffprobe, export_fixtures::hdr10(dir.path(), 1).string());
    ASSERT_TRUE(hdr.has_value()) << hdr.error();
    EXPECT_EQ(hdr->video_codec, "hevc");
    EXPECT_EQ(hdr->color_transfer, "smpte2084");
    EXPECT_EQ(hdr->color_primaries, "bt2020");
    EXPECT_EQ(hdr->color_space, "bt2020nc");
    EXPECT_EQ(hdr->pix_fmt, "yuv420p10le");
    // Mastering display and light level are the HDR10 side data; the sources read before this one
    // do not check for them.
    EXPECT_EQ(hdr->master_display, export_fixtures::HDR10_MASTER);
    EXPECT_EQ(hdr->max_cll, "1000,400");
}

TEST(ProbeSource, HlgRunsNoSideDataProbe) {
    TempDir dir;
    auto source = export_fixtures::hlg(dir.path());
    auto log = dir / "runs";
    auto wrapper = testing_support::wrap_program(dir / "ffprobe", export_fixtures::program("ffprobe"), "", log);
    auto p = exporter::probe_source(wrapper, source.string());
    ASSERT_TRUE(p.has_value()) << p.error();
    EXPECT_EQ(p->color_transfer, "arib-std-b67");
    EXPECT_EQ(p->master_display, std::nullopt);
    std::string runs = testing_support::read_text(log);
    // The log is counted as one line per run, so a single newline means ffprobe was started once.
    // HLG's transfer, arib-std-b67, must not trigger the further side data run.
    EXPECT_EQ(std::count(runs.begin(), runs.end(), '\n'), 1) << runs;
    EXPECT_EQ(runs.find("side_data"), std::string::npos);
}
