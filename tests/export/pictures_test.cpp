// Exports judged by their pictures: every kept interval's first, middle and last frame against
// the source's frame of that time, no flat grey frame, evenly spaced frame times across the
// joins, the kept length, and the sound in step with the picture.
#include <gtest/gtest.h>

#include <iostream>

#include "app/json.hpp"

#include "commands.hpp"
#include "export/detect.hpp"
#include "export/export.hpp"
#include "export/fixtures.hpp"
#include "export/pictures.hpp"
#include "export_db.hpp"

namespace fs = std::filesystem;
using namespace export_pictures;
using testing_support::call;
using testing_support::FakeApp;

namespace {

// Times in seconds; a frame exactly at end is not part of the interval.
struct Interval {
    double start, end;
};

// One source to export and what to expect of it. The kept intervals must be in time order, must
// not overlap and need at least three frames each, because the test pairs frames by ascending
// position and takes the first, middle and last as distinct ones.
struct Source {
    const char* label;
    std::string file;                // name of the made source
    std::vector<std::string> make;   // ffmpeg's arguments before the output path
    std::vector<std::string> after;  // a second pass over the made file (stream copy), if any
    double fps;
    int width, height;  // the upright picture
    bool sound;
    std::vector<Interval> kept;
};

// GoogleTest finds this by name and prints the label for a parameter instead of its raw bytes.
void PrintTo(const Source& s, std::ostream* os) { *os << s.label; }

// Ends in "d=" so that the caller can append the length. Noise suits the lag search because it
// matches itself at one shift only, whereas a steady tone would match again after each period. The
// fixed seed gives the same sound every run.
const std::string NOISE = "anoisesrc=c=white:r=48000:a=0.4:seed=7:d=";

// The seconds count only for the sound; the video description carries its own length.
std::vector<std::string> lavfi(const std::string& video, const std::string& seconds, bool sound) {
    std::vector<std::string> args{"-f", "lavfi", "-i", video};
    if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", NOISE + seconds});
    return args;
}

// Takes the first list by value, so shared lists such as X264 are not changed by adding to them.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> X264{"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"};
const std::vector<std::string> AAC{"-c:a", "aac", "-b:a", "96k", "-shortest"};

// At 30 fps the three shared intervals cover source frames 27 to 65, 92 to 122 and 138 to 170,
// that is 39, 31 and 33 frames. The start at 3.05 s falls between two frames (91.5), so it also
// tests rounding up to the next one.
std::vector<Source> sources() {
    const std::vector<Interval> three{{0.9, 2.2}, {3.05, 4.1}, {4.6, 5.7}};
    return {
        // A mostly flat scene at 22 kbit/s (under 0.001 bits per pixel and frame): the rate is
        // not followed.
        {"h264_low_rate_flat",
         "low.mp4",
         plus(lavfi("color=c=0x2f6b45:s=1280x720:r=30:d=6[bg];testsrc2=s=160x90:r=30:d=6[fg];"
                    "[bg][fg]overlay=x='40+t*90':y=300",
                    "6", false),
              {"-c:v", "libx264", "-preset", "medium", "-b:v", "22k", "-pix_fmt", "yuv420p"}),
         {},
         30,
         1280,
         720,
         false,
         three},
        {"h264_1080p_ordinary_rate",
         "hd.mp4",
         plus(lavfi("testsrc2=s=1920x1080:r=25:d=4", "4", false), plus(X264, {"-b:v", "4M", "-g", "50"})),
         {},
         25,
         1920,
         1080,
         false,
         {{0.5, 1.3}, {2.02, 2.9}, {3.1, 3.8}}},
        {"h264_25fps_aac",
         "pal.mp4",
         plus(lavfi("testsrc2=s=640x360:r=25:d=6", "6", true), plus(plus(X264, {"-crf", "20", "-g", "50"}), AAC)),
         {},
         25,
         640,
         360,
         true,
         three},
        {"h264_29.97fps_aac",
         "ntsc.mp4",
         plus(lavfi("testsrc2=s=640x360:r=30000/1001:d=6", "6", true),
              plus(plus(X264, {"-crf", "20", "-g", "60", "-sc_threshold", "0"}), AAC)),
         {},
         30000.0 / 1001.0,
         640,
         360,
         true,
         three},
        {"vp9_webm",
         "vp9.webm",
         plus(lavfi("testsrc2=s=640x360:r=30:d=6", "6", true),
              {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "1500k", "-pix_fmt", "yuv420p",
               "-c:a", "libopus", "-b:a", "96k", "-shortest"}),
         {},
         30,
         640,
         360,
         true,
         three},
        {"hevc",
         "hevc.mp4",
         plus(lavfi("testsrc2=s=640x360:r=30:d=6", "6", true),
              plus({"-c:v", "libx265", "-preset", "ultrafast", "-crf", "22", "-x265-params", "log-level=error",
                    "-pix_fmt", "yuv420p", "-tag:v", "hvc1"},
                   AAC)),
         {},
         30,
         640,
         360,
         true,
         three},
        // Stored 640x360 with a 90 degree display rotation: the export is upright and untagged.
        {"rotation_tag",
         "rotated_plain.mp4",
         plus(lavfi("testsrc2=s=640x360:r=30:d=6", "6", false), plus(X264, {"-crf", "20"})),
         {"-c", "copy", "-metadata:s:v:0", "rotate=90"},
         30,
         360,
         640,
         false,
         three},
        {"hdr10",
         "hdr10.mp4",
         plus(lavfi("testsrc2=s=320x180:r=30:d=6", "6", false),
              {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
               std::string("colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:hdr10=1:master-display=") +
                   export_fixtures::HDR10_MASTER + ":max-cll=1000,400:keyint=60:log-level=error",
               "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "-tag:v", "hvc1"}),
         {},
         30,
         320,
         180,
         false,
         three},
    };
}

fs::path make_source(const fs::path& dir, const Source& s) {
    fs::path made = export_fixtures::make(dir / s.file, s.make);
    if (s.after.empty()) return made;
    // The first result becomes the input of a second run. Its name gets a prefix because ffmpeg
    // cannot read and write the same file.
    std::vector<std::string> args{"-i", made.string()};
    args.insert(args.end(), s.after.begin(), s.after.end());
    return export_fixtures::make(dir / ("tagged_" + s.file), args);
}

json intervals_json(const std::vector<Interval>& kept) {
    json list = json::array();
    for (const auto& iv : kept) list.push_back({{"start", iv.start}, {"end", iv.end}});
    return list;
}

// Exports the kept intervals through the export command.
fs::path export_through_command(FakeApp& fake, const fs::path& source, const std::vector<Interval>& kept) {
    // Stores the source path and the intervals in the database, so the export reads them as it
    // would for a saved project.
    export_fixtures::add_project(fake, "p", source.string());
    export_fixtures::set_intervals(fake, "p", intervals_json(kept).dump());
    app::Router router(fake.handle, fake.states);
    commands::register_all(router);
    const fs::path output = fake.dir / "out" / "export.mp4";
    // Keeps the export's output out of the test log; it is shown only when the command fails.
    testing::internal::CaptureStdout();
    // A null selection asks for every saved interval.
    auto answer = call(router, "export_trimmed_video",
                       json{{"projectId", "p"}, {"outputPath", output.string()}, {"selectedIndices", nullptr}});
    std::string log = testing::internal::GetCapturedStdout();
    // This does not stop the test, and the path is returned even after a failure, so callers check
    // that the file exists before reading it.
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error()) << "\n" << log;
    return output;
}

// The export's timing against the kept intervals: every frame there, evenly spaced across the
// joins, the kept length, and (with sound) the source's sound of a time heard with its picture.
// Answers what it measured, for the test's log.
std::string expect_in_step(const fs::path& source, const fs::path& output, double fps,
                           const std::vector<Interval>& kept, bool with_sound) {
    const double frame = 1.0 / fps;
    std::vector<double> times = frame_times(output);
    long total = 0;
    double kept_seconds = 0;
    // Frames are counted per interval and then added, because each interval rounds to whole frames
    // on its own.
    for (const auto& iv : kept) total += frames_of(iv.start, iv.end, fps).count, kept_seconds += iv.end - iv.start;
    EXPECT_EQ(static_cast<long>(times.size()), total) << "exported frames";
    // The sound check below indexes times by frame number, so a wrong count has to end the
    // function here. ASSERT macros cannot be used in a function that returns a value.
    if (static_cast<long>(times.size()) != total) return "";
    double widest = 0;
    for (std::size_t i = 1; i < times.size(); ++i) widest = std::max(widest, times[i] - times[i - 1]);
    // One lost frame makes a step of two frames and fails, while small rounding of the stored
    // times passes.
    EXPECT_LE(widest, 1.5 * frame) << "a step between frame times";
    const double length = duration_of(output);
    // Each interval may differ from its nominal length by less than a frame, so the allowance
    // grows with their number. At 30 fps, 3.05 to 4.1 keeps 31 frames, or 1.033 s of 1.05 s.
    EXPECT_NEAR(length, kept_seconds, frame * double(kept.size())) << "export length";
    std::string measured = "widest step " + std::to_string(widest / frame) + " frames, length " +
                           std::to_string(length - kept_seconds) + " s over the kept " + std::to_string(kept_seconds);

    if (!with_sound) return measured;
    double worst = 0;
    const auto src = sound(source), out = sound(output);
    // Number of exported frames before the current interval, which turns a position within it into
    // one in the export.
    long base = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        FrameRange r = frames_of(kept[k].start, kept[k].end, fps);
        // Starts two frames after the join and three before the next. The 60 ms compared from
        // there then stay inside the interval at the frame rates used.
        for (long m : {2L, r.count / 2, r.count - 3}) {
            double source_time = double(r.first + m) / fps;
            // Uses the frame time read from the export, not a computed one, so the lag is measured
            // against the picture as it is really shown.
            double lag = sound_lag(src, out, source_time, times[static_cast<std::size_t>(base + m)]);
            // A stretch lying outside the source gives a lag of 1e9 and so fails here as well.
            EXPECT_LE(std::abs(lag), frame) << "sound of interval " << k << " frame " << m << " off by " << lag << " s";
            worst = std::max(worst, std::abs(lag));
        }
        base += r.count;
    }
    return measured + ", sound off by at most " + std::to_string(worst) + " s";
}

class ExportPictures : public testing::TestWithParam<Source> {
protected:
    // The detection caches outlive a single test, so clearing them makes each source start from
    // fresh detection.
    void SetUp() override { exporter::reset_detection_caches(); }
    FakeApp fake;
};

}  // namespace

TEST_P(ExportPictures, EveryKeptIntervalShowsTheSourcesFrames) {
    const Source& s = GetParam();
    // ffmpeg does not create missing folders, so this has to come before the source is made.
    fs::create_directories(fake.dir / "media");
    const fs::path source = make_source(fake.dir / "media", s);
    const fs::path output = export_through_command(fake, source, s.kept);
    ASSERT_TRUE(fs::exists(output));

    // First, middle and last frame of every interval against the source's frame of that time.
    std::vector<long> at_source, at_export;
    // Intervals follow each other without gaps in the export. With the shared intervals at 30 fps,
    // the second one begins at source frame 92 but export frame 39.
    long base = 0;
    for (const auto& iv : s.kept) {
        FrameRange r = frames_of(iv.start, iv.end, s.fps);
        for (long m : {0L, r.count / 2, r.count - 1}) {
            at_source.push_back(r.first + m);
            at_export.push_back(base + m);
        }
        base += r.count;
    }
    // Frames come back in ascending order. Both position lists are built ascending, so entry i of
    // one belongs to entry i of the other.
    auto want = luma_frames(source, at_source, s.width, s.height);
    auto got = luma_frames(output, at_export, s.width, s.height);
    // A position past the end of a file yields no frame, so the counts are checked before the
    // pairs are compared.
    ASSERT_EQ(want.size(), at_source.size());
    ASSERT_EQ(got.size(), at_export.size());
    // 99 is also what psnr gives for identical pictures, so the minimum starts at the top of its
    // scale.
    double lowest = 99;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const double db = psnr(want[i], got[i]);
        lowest = std::min(lowest, db);
        // 35 dB means a mean squared error of about 20.6, or roughly 4.5 grey levels. Showing a
        // neighbouring frame of a moving scene is meant to fall below that.
        EXPECT_GE(db, 35.0) << "export frame " << at_export[i] << " against source frame " << at_source[i];
    }
    // Looks at every exported frame, while the comparison above samples three per interval.
    EXPECT_EQ(flat_grey_frames(output), 0);
    // The timing and sound checks run inside this output statement, so dropping the print would
    // drop them too.
    std::cout << s.label << ": lowest PSNR " << lowest << " dB, "
              << expect_in_step(source, output, s.fps, s.kept, s.sound) << "\n";

    // Upright pictures at the source's display size, and no rotation left on the output.
    json facts = json::parse(stream_facts(output));
    for (const auto& st : facts["streams"]) {
        if (st["codec_type"] != "video") continue;
        EXPECT_EQ(st["width"], s.width);
        EXPECT_EQ(st["height"], s.height);
        // Rotation can be reported as stream side data or as a rotate tag, so both places are
        // checked.
        EXPECT_FALSE(st.contains("side_data_list")) << st.dump();
        // The tags object may be absent, and reading a missing key of a constant JSON value is not
        // allowed, hence the test for it first.
        EXPECT_FALSE(st.contains("tags") && st["tags"].contains("rotate")) << st.dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ExportPictures, testing::ValuesIn(sources()),
                         [](const testing::TestParamInfo<Source>& info) {
                             std::string name = info.param.label;
                             // GoogleTest accepts only letters, digits and underscores in test
                             // names, so h264_29.97fps_aac becomes h264_29_97fps_aac.
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// Forty joins: the frame times stay even, the length kept, and the sound of the last interval as
// much in step as that of the first.
TEST(ExportJoins, FortyIntervalsStayInStep) {
    // This test does not use the fixture class, so it clears the caches itself.
    exporter::reset_detection_caches();
    FakeApp fake;
    fs::create_directories(fake.dir / "media");
    const double fps = 30000.0 / 1001.0;
    const fs::path source = export_fixtures::make(
        fake.dir / "media" / "long.mp4", plus(lavfi("testsrc2=s=160x90:r=30000/1001:d=25", "25", true),
                                              plus(plus(X264, {"-crf", "24", "-g", "60", "-sc_threshold", "0"}), AAC)));
    std::vector<Interval> kept;
    // Interval i starts at 0.3 + 0.6i and lasts 0.37 + 0.004i seconds. The last runs from 23.7 to
    // 24.226 s, inside the 25 s source, and the gaps never close. The changing lengths make the
    // joins fall at different points within a frame, so rounding errors that add up would show.
    for (int i = 0; i < 40; ++i) kept.push_back({0.3 + 0.6 * i, 0.3 + 0.6 * i + 0.37 + 0.004 * i});
    const fs::path output = export_through_command(fake, source, kept);
    ASSERT_TRUE(fs::exists(output));
    std::cout << "40 joins: " << expect_in_step(source, output, fps, kept, true) << "\n";
}
