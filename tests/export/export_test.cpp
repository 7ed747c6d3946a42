/*
 * Runs whole exports against generated clips and checks the joined file, the progress events, the
 * log text and what is left on disk. A test registers a project with its intervals in a fake app,
 * wraps ffmpeg or ffprobe in a shell script where it needs a certain failure or a log of the
 * arguments, exports, and reads the result back with ffprobe. Events pile up in the fake app, so
 * they are cleared before a later run's stages are compared if an earlier run left some. Captured
 * output is fetched before any assertion that can end the test, since gtest allows one capture per
 * stream at a time.
 */
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "commands.hpp"
#include "export/detect.hpp"
#include "export/export.hpp"
#include "export/ffmpeg_bin.hpp"
#include "export/fixtures.hpp"
#include "export/probe.hpp"
#include "export/progress.hpp"
#include "export_db.hpp"
#include "support/fake_program.hpp"

namespace fs = std::filesystem;
using testing_support::call;
using testing_support::FakeApp;
using testing_support::read_text;
using testing_support::wrap_program;

namespace {

// Asks the real ffprobe, not a test's wrapper, so a scripted failure cannot colour the check of
// the result. Gives a null json when the process cannot be run or exits with an error.
json ffprobe_json(const fs::path& file) {
    auto run = exporter::run_process(export_fixtures::program("ffprobe"),
                                     {"-v", "error", "-show_streams", "-show_format", "-of", "json", file.string()},
                                     {exporter::Output::Capture, exporter::Output::Capture});
    if (!run || !run->success()) return json();
    return json::parse(run->out);
}

// The pointer leads into `probe`, so the caller has to keep that json in a named variable for as
// long as it uses the stream. Null means there is no stream of that type, which is how a test
// checks that a silent source stays silent.
const json* stream_of(const json& probe, const std::string& type) {
    for (const auto& s : probe["streams"])
        if (s["codec_type"] == type) return &s;
    return nullptr;
}

// Keeps the order in which the events were emitted. Other event names are dropped, so tests can
// count the entries exactly.
std::vector<json> progress(FakeApp& fake) {
    std::vector<json> out;
    for (const auto& e : fake.events->snapshot())
        if (e.name == "export-progress") out.push_back(e.payload);
    return out;
}

// Stage names without their counters, for tests that care about how far an export got: a list
// without "done" at its end belongs to a run that failed.
std::vector<std::string> stages(FakeApp& fake) {
    std::vector<std::string> out;
    for (const auto& p : progress(fake)) out.push_back(p["stage"].get<std::string>());
    return out;
}

// The join's temporary files in a folder.
std::vector<std::string> temp_outputs(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error_code overloads turn a folder that is missing, or that is a plain file, into an
    // empty list instead of an exception. The case with an output below a plain file depends on
    // this.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (exporter::is_temp_output_name(it->path().filename().string())) out.push_back(it->path().filename());
    return out;
}

// Nothing of the export may stay in the cache, and no half file beside the output.
void expect_nothing_left(FakeApp& fake, const fs::path& output) {
    fs::path root = fake.dir / "cache" / "export";
    // An export refused early may never have made this folder, so its absence is fine too; if it
    // exists, it must be empty.
    if (fs::exists(root)) {
        EXPECT_TRUE(fs::is_empty(root)) << "temporary folder left in " << root;
    }
    // Comparing with an empty list instead of testing for emptiness makes gtest print the names of
    // the leftovers.
    EXPECT_EQ(temp_outputs(output.parent_path()), std::vector<std::string>{}) << "part file left";
}

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits, so a
// result compares directly with an octal literal such as 0700. -1 stands for a failed stat and
// equals no real mode.
int mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Answers with the ffprobe path for every name but "ffmpeg". The paths are captured by value, so
// the lookup can outlive the arguments and be shared by two exporting threads.
exporter::ProgramLookup programs(const fs::path& ffmpeg, const fs::path& ffprobe) {
    return [=](const std::string& name) -> std::expected<fs::path, std::string> {
        return name == "ffmpeg" ? ffmpeg : ffprobe;
    };
}

// A script standing in for ffmpeg: logs its arguments, then runs `body` (with $out set to the
// path of its last argument); what the body does not end is handed to the real ffmpeg.
fs::path ffmpeg_script(const fs::path& dir, const std::string& body) {
    // The loop leaves the last argument in $last, and `${last#file:}` strips the protocol prefix
    // if there is one: `file:/x/seg_0000.mp4` gives `/x/seg_0000.mp4`, which the body can match or
    // write to. With an empty body the script just logs the call and passes it on.
    return wrap_program(dir / "ffmpeg", export_fixtures::program("ffmpeg"),
                        "for a; do last=$a; done\nout=${last#file:}\n" + body, dir / "ffmpeg.log");
}

// Fixture for a full export. The detection caches are reset on both sides of a test, because what
// one test's scripted ffmpeg claims to support must not decide the encoder or decoder of the next.
class Export : public testing::Test {
protected:
    void SetUp() override { exporter::reset_detection_caches(); }
    void TearDown() override { exporter::reset_detection_caches(); }

    // `intervals` is the JSON text of an array of start and end times in seconds. The video path
    // is stored without being opened here, so a test may name a file that does not exist.
    void project(const std::string& id, const fs::path& video, const std::string& intervals) {
        export_fixtures::add_project(fake, id, video.string());
        export_fixtures::set_intervals(fake, id, intervals);
    }

    // Has to stay ahead of the two paths below: members are initialized in the order of
    // declaration, and both are built from `fake.dir`.
    FakeApp fake;
    fs::path media = fake.dir / "media";
    fs::path bin = fake.dir / "bin";
};

}  // namespace

// Picks the third and then the first of three intervals, so a mix-up between selection order and
// source order would show in the cuts. The empty script body leaves the work to the real ffmpeg
// and records each command line.
TEST_F(Export, SdrSubsetInSelectionOrderWithEventsAndLogLines) {
    fs::create_directories(media);
    auto source = export_fixtures::sdr_h264_aac(media, "1280x720", 12);
    project("p", source, R"([{"start":1,"end":3.5},{"start":5.3,"end":7},{"start":9,"end":11.9}])");
    auto ffmpeg = ffmpeg_script(bin, "");
    auto output = fake.dir / "out" / "nested" / "match.mp4";

    testing::internal::CaptureStdout();
    auto r = exporter::run_export_with(*fake.handle, "p", output.string(), std::vector<std::size_t>{2, 0},
                                       programs(ffmpeg, export_fixtures::program("ffprobe")));
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->outputPath, output.string());
    // The requested lengths add up: 11.9 - 9 = 2.9 and 3.5 - 1 = 2.5, together 5.4. The skipped
    // middle interval adds nothing.
    EXPECT_NEAR(r->totalSeconds, 5.4, 1e-9);

    auto info = ffprobe_json(output);
    const json* video = stream_of(info, "video");
    const json* audio = stream_of(info, "audio");
    ASSERT_TRUE(video && audio) << info.dump();
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["pix_fmt"], "yuv420p");
    EXPECT_EQ((*video)["color_space"], "bt709");
    EXPECT_EQ((*video)["color_primaries"], "bt709");
    EXPECT_EQ((*video)["color_transfer"], "bt709");
    EXPECT_EQ((*audio)["codec_name"], "aac");
    // The length of the file gets a wide margin, because cuts are made of whole frames and audio
    // is stored in packets of its own size.
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 5.4, 0.3);

    // The third interval is cut first, entered at its keyframe, from its first frame (9.009 s)
    // for its 87 whole frames.
    std::string log = read_text(bin / "ffmpeg.log");
    // The first -ss, before -i, seeks in the input to the keyframe; the second drops decoded
    // frames up to the cut. 8.008 + 1.001 = 9.009, the first frame at or after the requested 9 s.
    // A frame lasts 1001/30000 s, so 87 of them make 2.9029 s.
    EXPECT_NE(log.find("-ss 8.008000 -i file:" + source.string() + " -ss 1.001000 -t 2.902900"), std::string::npos)
        << log;
    // The calls are found by segment name, not by their place in the log, so the check holds
    // whichever cut starts first.
    auto first = log.find("seg_0000.mp4"), second = log.find("seg_0001.mp4");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.rfind("-t 2.902900", first), std::string::npos);
    // Cuts the log at the start of the line that names the second segment. The interval from 1 to
    // 3.5 s covers the frames from 1.001 s up to the one before 3.5035 s: 75 frames, or 2.5025 s.
    EXPECT_NE(log.substr(log.rfind('\n', second) + 1).find("-t 2.502500"), std::string::npos);

    auto events = progress(fake);
    // One probe, two cuts, one join and one done. The total of 3 in the payloads is the two
    // segments plus the join as a step of its own.
    ASSERT_EQ(events.size(), 5u);
    // Payloads are compared as text, so the order of the keys and the form of the numbers count
    // too. The percent is null here because nothing measurable has been done yet.
    EXPECT_EQ(events[0].dump(), R"({"stage":"probe","current":0,"total":3,"percent":null})");
    std::vector<std::uint32_t> currents;
    for (int i : {1, 2}) {
        EXPECT_EQ(events[i]["stage"], "extract");
        auto c = events[i]["current"].get<std::uint32_t>();
        currents.push_back(c);
        // Cutting fills the first 90 percent in equal steps of 0.3: 1/3 * 0.9 = 0.3 after one cut
        // and 2/3 * 0.9 = 0.6 after two.
        EXPECT_DOUBLE_EQ(events[i]["percent"].get<double>(), c / 3.0 * 0.9);
    }
    // Sorted so that the test does not depend on the order in which the two cuts report; each
    // count must still appear exactly once.
    std::sort(currents.begin(), currents.end());
    EXPECT_EQ(currents, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(events[3].dump(), R"({"stage":"concat","current":3,"total":3,"percent":0.95})");
    EXPECT_EQ(events[4].dump(), R"({"stage":"done","current":3,"total":3,"percent":1.0})");

    // Expects that no hardware encoder or decoder passes its trial where the tests run; a machine
    // with a working one would log other names here.
    EXPECT_NE(out.find("[velmora-export] Using encoder: software, fallback (libx264)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[velmora-export] Using decoder: software\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[velmora-export] Target bitrate "), std::string::npos) << out;
    EXPECT_NE(out.find("[velmora-export] Probed 6 keyframe positions\n"), std::string::npos) << out;
    EXPECT_NE(out.find("software decode \u2014 cap 8)\n"), std::string::npos) << out;
    expect_nothing_left(fake, output);
}

// Goes through the registered command instead of calling the exporter, so the JSON argument names
// and the shape of the answer are covered as well.
TEST_F(Export, Bt601SourceThroughTheCommandIsConvertedAndReplacesTheOldFile) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media);
    project("p", source, R"([{"start":0.5,"end":1.5},{"start":2,"end":3}])");
    auto output = fake.dir / "match.mp4";
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the export starts.
    std::ofstream(output) << "old bytes";

    app::Router router(fake.handle, fake.states);
    commands::register_all(router);
    // A null selection takes all intervals: 1 s + 1 s gives the 2.0 in the answer.
    auto answer = call(router, "export_trimmed_video",
                       json{{"projectId", "p"}, {"outputPath", output.string()}, {"selectedIndices", nullptr}});
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->dump(), json({{"outputPath", output.string()}, {"totalSeconds", 2.0}}).dump());

    auto info = ffprobe_json(output);
    const json* video = stream_of(info, "video");
    ASSERT_TRUE(video) << info.dump();
    // All three color fields must say bt709. The source is BT.601, so tags copied over unchanged
    // would fail here.
    EXPECT_EQ((*video)["color_space"], "bt709");
    EXPECT_EQ((*video)["color_primaries"], "bt709");
    EXPECT_EQ((*video)["color_transfer"], "bt709");
    EXPECT_EQ(stream_of(info, "audio"), nullptr);
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 0.3);
    EXPECT_EQ(stages(fake), (std::vector<std::string>{"probe", "extract", "extract", "concat", "done"}));
    expect_nothing_left(fake, output);
}

// Two segments are used so that the HDR tags and metadata have to survive both the encoding and
// the join.
TEST_F(Export, Hdr10KeepsHevcMain10AndItsMetadataThroughTheJoin) {
    fs::create_directories(media);
    auto source = export_fixtures::hdr10(media);
    project("p", source, R"([{"start":0.5,"end":1.5},{"start":2,"end":3.2}])");
    auto output = fake.dir / "hdr.mp4";
    testing::internal::CaptureStdout();
    auto r = exporter::run_export(*fake.handle, "p", output.string(), std::nullopt);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.has_value()) << r.error();

    auto info = ffprobe_json(output);
    const json* video = stream_of(info, "video");
    ASSERT_TRUE(video) << info.dump();
    EXPECT_EQ((*video)["codec_name"], "hevc");
    EXPECT_EQ((*video)["profile"], "Main 10");
    EXPECT_EQ((*video)["codec_tag_string"], "hvc1");
    EXPECT_EQ((*video)["pix_fmt"], "yuv420p10le");
    EXPECT_EQ((*video)["color_transfer"], "smpte2084");
    EXPECT_EQ((*video)["color_primaries"], "bt2020");
    EXPECT_EQ((*video)["color_space"], "bt2020nc");
    // The mastering display and light level values are read back with the exporter's own probe,
    // which returns them in the same text form as the fixture's constant.
    auto side = exporter::probe_source(export_fixtures::program("ffprobe"), output.string());
    ASSERT_TRUE(side.has_value()) << side.error();
    EXPECT_EQ(side->master_display, export_fixtures::HDR10_MASTER);
    EXPECT_EQ(side->max_cll, "1000,400");
    EXPECT_NE(
        out.find("[velmora-export] HDR source (transfer=smpte2084); exporting HEVC 10-bit with the source colors\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("[velmora-export] Using encoder: software, fallback (libx265)\n"), std::string::npos) << out;
    expect_nothing_left(fake, output);
}

// Empty segments must neither break the join nor shift the numbering: the good interval comes
// last, behind two that yield no frames.
TEST_F(Export, EmptyIntervalsAreLeftOutOfTheJoin) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media);
    // A zero-length interval and one past the source's end come first.
    project("p", source, R"([{"start":2,"end":2},{"start":20,"end":25},{"start":0.5,"end":1.5}])");
    // Holds nothing but empty intervals, for the second half of the test, where there is nothing
    // to join.
    project("none", source, R"([{"start":3,"end":3},{"start":30,"end":31}])");
    auto output = fake.dir / "match.mp4";

    testing::internal::CaptureStderr();
    auto r = exporter::run_export(*fake.handle, "p", output.string(), std::nullopt);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.has_value()) << r.error();
    // The reported total sums the requested lengths, 0 + 5 + 1 = 6, though the file holds just the
    // one second that exists in the source.
    EXPECT_DOUBLE_EQ(r->totalSeconds, 6.0);
    auto info = ffprobe_json(output);
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.0, 0.3);
    EXPECT_NE(err.find("Segment 0 is empty (start=2.000s duration=0.000s); left out of the join"), std::string::npos)
        << err;
    EXPECT_NE(err.find("Segment 1 is empty (start=20.000s duration=5.000s); left out of the join"), std::string::npos)
        << err;
    // Empty segments still count as finished cuts, so progress shows three extract events for
    // three intervals.
    EXPECT_EQ(stages(fake), (std::vector<std::string>{"probe", "extract", "extract", "extract", "concat", "done"}));

    // Without this the stages of the first export would precede those of the second in the
    // comparison below.
    fake.events->events.clear();
    auto none = exporter::run_export(*fake.handle, "none", (fake.dir / "none.mp4").string(), std::nullopt);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "Selected intervals resolved to zero segments; nothing to export.");
    // The export ends between cutting and joining: there is no concat event, and no output file is
    // made.
    EXPECT_EQ(stages(fake), (std::vector<std::string>{"probe", "extract", "extract"}));
    EXPECT_FALSE(fs::exists(fake.dir / "none.mp4"));
    expect_nothing_left(fake, fake.dir / "none.mp4");
}

// The video does not exist, which shows the order of the checks: a bad selection is reported
// before the source is touched, and with a valid one the same project gets as far as ffprobe.
TEST_F(Export, SelectionOutOfRangeFailsBeforeAnyEvent) {
    fs::create_directories(media);
    project("p", media / "never-read.mp4", R"([{"start":0,"end":1},{"start":2,"end":3},{"start":4,"end":5}])");
    // Index 1 is valid, 7 and 9 are not for three intervals. The message names the first bad one
    // in selection order.
    auto r = exporter::run_export(*fake.handle, "p", (fake.dir / "o.mp4").string(), std::vector<std::size_t>{1, 7, 9});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "selected index 7 is out of range for 3 intervals");
    EXPECT_TRUE(progress(fake).empty());
    expect_nothing_left(fake, fake.dir / "o.mp4");

    // With no selection all intervals are taken, so the index check passes and the missing file is
    // what fails, after the probe event has gone out.
    auto missing = exporter::run_export(*fake.handle, "p", (fake.dir / "o.mp4").string(), std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().starts_with("ffprobe failed (exit 1): ")) << missing.error();
    EXPECT_EQ(stages(fake), (std::vector<std::string>{"probe"}));
    expect_nothing_left(fake, fake.dir / "o.mp4");
}

// Passing a trial does not prove that real cuts work. The segment has to fall back in two steps,
// first giving up hardware decoding and then the hardware encoder, and still succeed.
TEST_F(Export, HardwarePairThatFailsOnRealCutsIsRetriedAlongTheChain) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media);
    project("p", source, R"([{"start":0.5,"end":1.5}])");
    // Both trials pass; any cut that names VA-API fails.
    auto ffmpeg = ffmpeg_script(bin,
                                "case \"$*\" in\n"
                                "  *color=c=black*) case \"$*\" in *h264_vaapi*) exit 0;; *) exit 1;; esac;;\n"
                                "  *'-t 0.5 -i'*) exit 0;;\n"
                                "  *vaapi*) echo 'no VA-API here' >&2; exit 1;;\n"
                                "esac");
    auto output = fake.dir / "match.mp4";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto r = exporter::run_export_with(*fake.handle, "p", output.string(), std::nullopt,
                                       programs(ffmpeg, export_fixtures::program("ffprobe")));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_NE(out.find("Using encoder: VA-API (h264_vaapi)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Using decoder: hardware (vaapi)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(hardware decode \u2014 cap 8)"), std::string::npos) << out;
    // Both failed attempts give the same text: the second still names the VA-API encoder, so it
    // hits the same script branch and prints the same stderr line.
    const std::string failure =
        "ffmpeg segment extraction failed (exit 1) for start=0.500s duration=1.000s: "
        "no VA-API here";
    const std::string first =
        "[velmora-export] Segment 0 failed (" + failure + "); retrying with software decode and VA-API (h264_vaapi)\n";
    const std::string second = "[velmora-export] Segment 0 failed (" + failure +
                               "); retrying with software decode and software, fallback (libx264)\n";
    auto a = err.find(first), b = err.find(second);
    ASSERT_NE(a, std::string::npos) << err;
    ASSERT_NE(b, std::string::npos) << err;
    // Both messages must be there, and in this order, for the chain to have been walked step by
    // step.
    EXPECT_LT(a, b);
    EXPECT_TRUE(fs::exists(output));
    expect_nothing_left(fake, output);
}

// Segments 0 and 2 fail while 1 succeeds. The error must be that of segment 0 even if segment 2
// fails sooner, so the message does not depend on timing.
TEST_F(Export, FailingSegmentsReportTheFirstInSelectionOrderAndLeaveTheOutputAlone) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media);
    project("p", source, R"([{"start":0.5,"end":1},{"start":1,"end":2},{"start":2,"end":2.25}])");
    // Matching the output name instead of counting calls ties each failure to a fixed segment,
    // whatever order the cuts run in.
    auto ffmpeg = ffmpeg_script(bin,
                                "case \"$out\" in\n"
                                "  *seg_0000.mp4) echo 'broken zero' >&2; exit 1;;\n"
                                "  *seg_0002.mp4) echo 'broken two' >&2; exit 1;;\n"
                                "esac");
    auto output = fake.dir / "match.mp4";
    std::ofstream(output) << "precious";
    auto r = exporter::run_export_with(*fake.handle, "p", output.string(), std::nullopt,
                                       programs(ffmpeg, export_fixtures::program("ffprobe")));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "ffmpeg segment extraction failed (exit 1) for start=0.500s duration=0.500s: broken zero");
    // Failed segments report an extract event as well: three intervals give three events, and the
    // join never begins.
    EXPECT_EQ(stages(fake), (std::vector<std::string>{"probe", "extract", "extract", "extract"}));
    EXPECT_EQ(read_text(output), "precious");
    expect_nothing_left(fake, output);
}

TEST_F(Export, FailingJoinRemovesThePartFileAndKeepsTheOldOutput) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media);
    project("p", source, R"([{"start":0.5,"end":1}])");
    // Writes some bytes before failing, so there really is a part file for the export to clean up.
    auto ffmpeg = ffmpeg_script(bin, "case \"$*\" in *'-f concat'*) echo half > \"$out\"; exit 1;; esac");
    auto output = fake.dir / "match.mp4";
    std::ofstream(output) << "precious";
    auto r = exporter::run_export_with(*fake.handle, "p", output.string(), std::nullopt,
                                       programs(ffmpeg, export_fixtures::program("ffprobe")));
    ASSERT_FALSE(r.has_value());
    // The script printed nothing to stderr, so the message ends after the exit code, with no colon
    // or detail.
    EXPECT_EQ(r.error(), "ffmpeg concat failed (exit 1)");
    EXPECT_EQ(stages(fake), (std::vector<std::string>{"probe", "extract", "concat"}));
    EXPECT_EQ(read_text(output), "precious");
    // The join wrote a temporary file of a short name of its own beside the output.
    EXPECT_NE(read_text(bin / "ffmpeg.log").find(fake.dir.path().string() + "/" + exporter::TEMP_OUTPUT_PREFIX),
              std::string::npos);
    expect_nothing_left(fake, output);
}

// Two threads export to one path. The join script writes a line when it starts and another when it
// ends, so overlapping joins would leave two "begin" lines in a row.
TEST_F(Export, ExportsToTheSameFileTakeTurnsAtTheJoin) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media, 1);
    project("p", source, R"([{"start":0,"end":0.5}])");
    auto log = bin / "joins.log";
    // The real ffmpeg is never reached. Trials fail, which leaves the software path; cuts exit 0
    // without writing a clip, which is enough because the scripted join does not read them. The
    // sleep keeps the first join open long enough for the second to run into it.
    auto ffmpeg =
        ffmpeg_script(bin,
                      "case \"$*\" in\n"
                      "  *color=c=black*|*'-t 0.5 -i'*) exit 1;;\n"
                      "  *'-f concat'*) echo begin >> '" +
                          log.string() + "'; sleep 0.3; echo joined > \"$out\"; echo end >> '" + log.string() +
                          "'; exit 0;;\n"
                          "esac\nexit 0");
    auto output = fake.dir / "match.mp4";
    auto lookup = programs(ffmpeg, export_fixtures::program("ffprobe"));
    std::expected<exporter::ExportResult, std::string> a, b;
    std::thread other([&] { a = exporter::run_export_with(*fake.handle, "p", output.string(), std::nullopt, lookup); });
    b = exporter::run_export_with(*fake.handle, "p", output.string(), std::nullopt, lookup);
    // Has to come before the assertions: they read `a`, which the other thread writes, and an
    // early return with an unjoined thread would terminate the program.
    other.join();
    ASSERT_TRUE(a.has_value()) << a.error();
    ASSERT_TRUE(b.has_value()) << b.error();
    EXPECT_EQ(read_text(log), "begin\nend\nbegin\nend\n");
    EXPECT_EQ(read_text(output), "joined\n");
    expect_nothing_left(fake, output);
}

// With no keyframe to enter at, the input seek falls back to the whole second before the cut.
TEST_F(Export, WithoutKeyframesEveryCutEntersAtAWholeSecondAndTheExportGoesOn) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media);
    project("p", source, R"([{"start":1.5,"end":2.5}])");
    auto ffmpeg = ffmpeg_script(bin, "");
    // This ffprobe answers the stream probe but finds no keyframes (the keyframe probe runs beside
    // the stream probe, so the order of their calls is not fixed).
    auto ffprobe = wrap_program(bin / "ffprobe", export_fixtures::program("ffprobe"),
                                "case \"$*\" in *-show_streams*) ;; *) exit 1;; esac");
    auto output = fake.dir / "match.mp4";
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    auto r = exporter::run_export_with(*fake.handle, "p", output.string(), std::nullopt, programs(ffmpeg, ffprobe));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(err.find("Keyframe probe failed"), std::string::npos) << err;  // no keyframes is no failure
    EXPECT_NE(out.find("[velmora-export] Probed 0 keyframe positions\n"), std::string::npos) << out;
    // The cut begins at 1.5 s, so the input is entered at 1 s. 1.0 + 0.52 = 1.52 is the first
    // frame at or after 1.5 s with frames 0.04 s apart, and 25 such frames make the 1.0 s of
    // length.
    EXPECT_NE(
        read_text(bin / "ffmpeg.log").find("-ss 1.000000 -i file:" + source.string() + " -ss 0.520000 -t 1.000000"),
        std::string::npos);
    EXPECT_EQ(stages(fake), (std::vector<std::string>{"probe", "extract", "concat", "done"}));
    expect_nothing_left(fake, output);
}

// Two failures that come late, after the cuts are done. One output lies below a plain file, so its
// folder cannot be made; the other is itself a folder with content, which a file cannot be renamed
// over.
TEST_F(Export, AFailedMoveOrOutputFolderLeavesWhatWasThere) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media, 1);
    project("p", source, R"([{"start":0,"end":0.5}])");
    auto ffmpeg = ffmpeg_script(bin, "");
    auto blocker = fake.dir / "blocker";
    std::ofstream(blocker) << "a file, not a folder";
    auto taken = fake.dir / "taken.mp4";
    fs::create_directories(taken);
    std::ofstream(taken / "keep.txt") << "kept";
    struct Case {
        fs::path output;
        std::string error;
    };
    const Case cases[] = {
        {blocker / "match.mp4", "Failed to create output directory: "},
        {taken, "Failed to move the export to the output path: "},
    };
    for (const auto& c : cases) {
        fake.events->events.clear();
        auto r = exporter::run_export_with(*fake.handle, "p", c.output.string(), std::nullopt,
                                           programs(ffmpeg, export_fixtures::program("ffprobe")));
        ASSERT_FALSE(r.has_value()) << c.output;
        EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
        // Both cases stop after the concat event, so making the output folder belongs to the join
        // stage and not to the checks at the start.
        EXPECT_EQ(stages(fake), (std::vector<std::string>{"probe", "extract", "concat"})) << c.output;
        expect_nothing_left(fake, c.output);
    }
    EXPECT_EQ(read_text(blocker), "a file, not a folder");
    EXPECT_EQ(read_text(taken / "keep.txt"), "kept");
}

// The pure helpers, tested without running a program.
TEST(ExportNaming, SegmentNamesPartPathsAndProgressPayloads) {
    // The number is padded to four digits and grows beyond that instead of being cut off: 7 gives
    // 0007, 12345 stays whole.
    EXPECT_EQ(exporter::segment_name(7), "seg_0007.mp4");
    EXPECT_EQ(exporter::segment_name(12345), "seg_12345.mp4");
    EXPECT_TRUE(exporter::is_temp_output_name(".velmora-0a1b2c3d.part"));
    // A user's own file that happens to end in .part must not count as one of the export's
    // temporary files.
    EXPECT_FALSE(exporter::is_temp_output_name("match.mp4.part"));

    EXPECT_DOUBLE_EQ(exporter::extract_fraction(1, 2), 0.45);
    // Exact comparison on purpose: rounding depends on the order of the operations, so this pins
    // dividing first and multiplying by 0.9 last.
    EXPECT_EQ(exporter::extract_fraction(1, 4), 1.0 / 4.0 * 0.9);
    EXPECT_EQ(exporter::extract_fraction(3, 4), 3.0 / 4.0 * 0.9);
    EXPECT_EQ(exporter::to_json(exporter::ExportProgress{"probe", 0, 4, std::nullopt}).dump(),
              R"({"stage":"probe","current":0,"total":4,"percent":null})");
    EXPECT_EQ(exporter::to_json(exporter::ExportProgress{"concat", 4, 4, 0.95}).dump(),
              R"({"stage":"concat","current":4,"total":4,"percent":0.95})");
    EXPECT_EQ(exporter::to_json(exporter::ExportResult{"/o/m.mp4", 5.4}).dump(),
              R"({"outputPath":"/o/m.mp4","totalSeconds":5.4})");
}

// A relative path would depend on the working directory, and one like "-y.mp4" could be read as an
// option by ffmpeg. Each is refused before any event, and the listing of the working directory is
// compared before and after to show that nothing was made there, not even the "out" folder.
TEST_F(Export, DestinationsMustBeAbsoluteAndNothingIsWrittenForOthers) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media, 1);
    project("p", source, R"([{"start":0,"end":0.5}])");
    auto ffmpeg = ffmpeg_script(bin, "");
    for (const std::string relative : {"-y.mp4", "out/match.mp4", "./match.mp4", ""}) {
        auto before = fs::current_path();
        std::set<std::string> entries;
        for (auto& e : fs::directory_iterator(before)) entries.insert(e.path().filename());
        auto r = exporter::run_export_with(*fake.handle, "p", relative, std::nullopt,
                                           programs(ffmpeg, export_fixtures::program("ffprobe")));
        ASSERT_FALSE(r.has_value()) << relative;
        EXPECT_EQ(r.error(), "The export destination must be an absolute path: \"" + relative + "\"");
        std::set<std::string> after;
        for (auto& e : fs::directory_iterator(before)) after.insert(e.path().filename());
        EXPECT_EQ(after, entries) << relative;
        EXPECT_EQ(stages(fake), std::vector<std::string>{}) << relative;
    }
    // The wrapper logs each call, so a missing log proves that ffmpeg was not started at all, not
    // even for a trial.
    EXPECT_FALSE(fs::exists(bin / "ffmpeg.log"));
}

// Linux file systems commonly allow 255 bytes in a name. A temporary name made by adding a suffix
// to the output's would already be too long here, so this works because the part file has a short
// name of its own.
TEST_F(Export, ANameOfTheLongestLengthExportsAndALongerOneSaysSo) {
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media, 2);
    project("p", source, R"([{"start":0.5,"end":1.5}])");
    auto ffmpeg = ffmpeg_script(bin, "");
    auto longest = fake.dir / "out" / (std::string(251, 'a') + ".mp4");  // 255 bytes
    ASSERT_EQ(longest.filename().string().size(), 255u);
    auto r = exporter::run_export_with(*fake.handle, "p", longest.string(), std::nullopt,
                                       programs(ffmpeg, export_fixtures::program("ffprobe")));
    ASSERT_TRUE(r.has_value()) << r.error();
    auto info = ffprobe_json(longest);
    ASSERT_NE(stream_of(info, "video"), nullptr) << info.dump();
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.0, 0.2);
    expect_nothing_left(fake, longest);

    // 252 + 4 = 256 bytes, one too many. The join still succeeds under the short temporary name,
    // so the error shows up at the final move.
    auto longer = fake.dir / "out" / (std::string(252, 'b') + ".mp4");
    fake.events->events.clear();
    r = exporter::run_export_with(*fake.handle, "p", longer.string(), std::nullopt,
                                  programs(ffmpeg, export_fixtures::program("ffprobe")));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Failed to move the export to the output path: File name too long (os error 36)");
    expect_nothing_left(fake, longer);
}

// A small file system of its own: only root may mount one.
class ExportToSmallDisk : public Export {
protected:
    // A skip in SetUp keeps the test body from running, but TearDown is still called, so `mounted`
    // is set only once the mount has succeeded.
    void SetUp() override {
        Export::SetUp();
        fs::create_directories(disk);
        if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        // Unmounts before the fixture's temporary folder is deleted. MNT_DETACH takes the mount
        // out of the tree at once, even if something still holds a file open on it.
        if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
        Export::TearDown();
    }
    fs::path disk = fake.dir / "disk";
    bool mounted = false;
};

// Only the destination is on the small disk; the cache with the segments lies outside it. Cutting
// therefore succeeds, and the lack of space is met in the join.
TEST_F(ExportToSmallDisk, AFullOrReadOnlyDestinationIsNamedAndLeavesNothing) {
    fs::create_directories(media);
    auto source = export_fixtures::sdr_h264_aac(media, "640x360", 4);
    project("p", source, R"([{"start":0,"end":4}])");
    auto ffmpeg = ffmpeg_script(bin, "");
    auto lookup = programs(ffmpeg, export_fixtures::program("ffprobe"));

    auto full = exporter::run_export_with(*fake.handle, "p", (disk / "match.mp4").string(), std::nullopt, lookup);
    ASSERT_FALSE(full.has_value());
    EXPECT_TRUE(full.error().starts_with("ffmpeg concat failed")) << full.error();
    EXPECT_NE(full.error().find("No space left on device (os error 28)"), std::string::npos) << full.error();
    EXPECT_FALSE(fs::exists(disk / "match.mp4"));
    expect_nothing_left(fake, disk / "match.mp4");

    // The same mount is switched to read-only in place. Now the temporary file cannot even be
    // created, so the error names the folder instead of quoting ffmpeg.
    ASSERT_EQ(::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
    auto read_only = exporter::run_export_with(*fake.handle, "p", (disk / "match.mp4").string(), std::nullopt, lookup);
    ASSERT_FALSE(read_only.has_value());
    EXPECT_EQ(read_only.error(),
              "Failed to create the export file in " + disk.string() + ": Read-only file system (os error 30)");
}

TEST_F(Export, LeftoversAreSweptAndTheCacheIsPrivate) {
    // A killed export's folder, made by an older version with the usual modes.
    auto stale = fake.dir / "cache" / "export" / "7f3e1c2a-0000-4000-8000-000000000000";
    fs::create_directories(stale);
    std::ofstream(stale / "seg_0000.mp4") << "clip of a match";
    // The modes are set explicitly so that the umask of the test run cannot change the starting
    // point.
    fs::permissions(fake.dir / "cache", fs::perms(0755));
    fs::permissions(fake.dir / "cache" / "export", fs::perms(0755));
    exporter::sweep_cache(fake.handle->paths);
    EXPECT_FALSE(fs::exists(stale));
    // The sweep must tighten folders that already exist, not just create new ones with the right
    // mode: both go from 0755 to 0700.
    EXPECT_EQ(mode_of(fake.dir / "cache" / "export"), 0700);
    EXPECT_EQ(mode_of(fake.dir / "cache"), 0700);

    // An export's own folders are private from the start: the cut sees them so.
    fs::remove_all(fake.dir / "cache");
    fs::create_directories(media);
    auto source = export_fixtures::bt601_no_audio(media, 1);
    project("p", source, R"([{"start":0,"end":0.5}])");
    auto modes = bin / "modes.log";
    // Prints the modes of the segment's folder, its parent and the cache folder while the cut is
    // starting, since the innermost one is gone once the export ends. The body does not exit, so
    // the real cut follows.
    auto ffmpeg =
        ffmpeg_script(bin,
                      "case \"$out\" in *seg_*) d=$(dirname \"$out\"); stat -c %a \"$d\" \"$(dirname \"$d\")\" "
                      "\"$(dirname \"$(dirname \"$d\")\")\" > '" +
                          modes.string() + "';; esac");
    auto output = fake.dir / "match.mp4";
    auto r = exporter::run_export_with(*fake.handle, "p", output.string(), std::nullopt,
                                       programs(ffmpeg, export_fixtures::program("ffprobe")));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(read_text(modes), "700\n700\n700\n");
    expect_nothing_left(fake, output);
}
