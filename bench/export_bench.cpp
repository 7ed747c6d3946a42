// The export of six kept intervals of the 60 s 1080p video through the export command's body
// (store reads, source probe, encoder and decoder trials, keyframe probe, parallel cuts, join,
// rename) against the same cut written by hand: one ffmpeg process per interval, all started at
// once, with the export's encoder settings, then the concat demuxer. The export is timed twice:
// with empty trial caches, as the first export after the application starts, and right after
// that with the trials cached, as any later export.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "child_process.hpp"
#include "export/bitrate.hpp"
#include "export/colour.hpp"
#include "export/detect.hpp"
#include "export/encoders.hpp"
#include "export/export.hpp"
#include "export/ffmpeg_bin.hpp"
#include "export/probe.hpp"
#include "export/process.hpp"
#include "fixtures.hpp"
#include "measures.hpp"
#include "store/db.hpp"
#include "timing.hpp"
#include "util/number_text.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;
constexpr const char* kProject = "bench-export";

// Six intervals spread over the video, none starting on a keyframe: about 55 % of it is kept.
std::vector<exporter::VideoInterval> kept_intervals(double seconds) {
    std::vector<exporter::VideoInterval> out;
    for (int i = 0; i < 6; ++i) {
        const double start = seconds * (0.055 + 0.155 * i);
        out.push_back({start, start + seconds * 0.092});
    }
    return out;
}

// The export writes its log lines to standard output, where the table goes: they go to
// /dev/null while it runs.
class QuietStdout {
public:
    QuietStdout() : saved_(dup(1)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1), close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        if (saved_ >= 0) dup2(saved_, 1), close(saved_);
    }
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

// A data folder whose store holds the project: the video and its kept intervals.
std::expected<app::AppHandle, std::string> export_app(const fs::path& root, const std::string& video,
                                                      const std::vector<exporter::VideoInterval>& intervals) {
    app::AppHandle app;
    app.paths.data_dir = root / "data";
    app.paths.cache_dir = root / "cache";
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(app.paths.data_dir, ec);
    if (ec) return std::unexpected(app.paths.data_dir.string() + ": " + ec.message());
    auto state = store::open_store(app.paths.data_dir / "velmora.db");
    if (!state) return std::unexpected(state.error());
    auto db = (*state)->lock();
    if (!db) return std::unexpected(db.error());
    json list = json::array();
    for (const auto& iv : intervals) list.push_back({{"start", iv.start}, {"end", iv.end}});
    const std::pair<const char*, std::string> rows[] = {
        {"INSERT INTO projects (id, name, video_path) VALUES (?1, 'bench', ?2)", video},
        {"INSERT INTO project_edits (project_id, intervals_json) VALUES (?1, ?2)", list.dump()},
    };
    for (const auto& [sql, value] : rows) {
        auto stmt = store::prepare(db->conn(), sql);
        if (!stmt) return std::unexpected(stmt.error());
        stmt->bind(1, std::string_view(kProject));
        stmt->bind(2, std::string_view(value));
        if (auto r = store::execute(*stmt); !r) return std::unexpected(r.error());
    }
    return app;
}

std::string six(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

// The hand-written cut: what someone would type with the export's encoder settings.
struct HandCut {
    std::string video;
    std::vector<exporter::VideoInterval> intervals;
    std::vector<std::string> encoder;  // "-vf", the pixel format filter, then the encoder's arguments
    fs::path dir;

    std::expected<double, std::string> operator()() const {
        std::vector<std::vector<std::string>> cuts;
        std::string list;
        for (std::size_t i = 0; i < intervals.size(); ++i) {
            const fs::path segment = dir / ("hand_" + std::to_string(i) + ".mp4");
            std::vector<std::string> cut{
                "ffmpeg", "-hide_banner", "-nostdin", "-loglevel",
                "error",  "-y",           "-ss",      six(intervals[i].start),
                "-i",     video,          "-t",       six(intervals[i].end - intervals[i].start)};
            cut.insert(cut.end(), encoder.begin(), encoder.end());
            cut.insert(cut.end(), {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart", segment.string()});
            cuts.push_back(std::move(cut));
            list += "file '" + segment.string() + "'\n";
        }
        const auto start = std::chrono::steady_clock::now();
        if (ChildResult r = run_children(cuts); !r.ok) return std::unexpected("hand cut: " + r.last_error_line);
        std::ofstream(dir / "hand.txt") << list;
        ChildResult joined =
            run_child({"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-f", "concat", "-safe", "0",
                       "-i", (dir / "hand.txt").string(), "-c", "copy", (dir / "hand.mp4").string()});
        if (!joined.ok) return std::unexpected("hand concat: " + joined.last_error_line);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// The container's duration in seconds, or why it could not be read.
std::expected<double, std::string> duration_of(const fs::path& ffprobe, const fs::path& file) {
    auto run = exporter::run_process(
        ffprobe, {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()},
        {exporter::Output::Capture, exporter::Output::Capture});
    if (!run || !run->success()) return std::unexpected("ffprobe could not read " + file.filename().string());
    return std::strtod(run->out.c_str(), nullptr);
}

}  // namespace

void measure_export(const Options& options, Report& report) {
    VideoSpec spec;
    if (options.smoke) spec = VideoSpec{320, 180, 30, 2};
    const std::string name = "export: 6 intervals of the " + std::to_string(spec.width) + "x" +
                             std::to_string(spec.height) + " " + std::to_string(spec.seconds) + " s video";
    auto video = fixture_video(options.work, spec);
    if (!video) return report.failed(name, video.error());
    const auto intervals = kept_intervals(spec.seconds);
    const fs::path root = options.work / "export";
    auto app = export_app(root, video->string(), intervals);
    if (!app) return report.failed(name, app.error());
    auto ffmpeg = ffmpeg_bin::sidecar("ffmpeg");
    auto ffprobe = ffmpeg_bin::sidecar("ffprobe");
    if (!ffmpeg || !ffprobe) return report.failed(name, ffmpeg ? ffprobe.error() : ffmpeg.error());

    // The settings the export chooses for this source, for the hand-written cut.
    auto probe = exporter::probe_source(*ffprobe, video->string());
    if (!probe) return report.failed(name, probe.error());
    const exporter::OutputCodec codec = exporter::ColorPlan::for_source(*probe).codec();
    const exporter::EncoderKind encoder = exporter::detect_best_encoder(*ffmpeg, codec);
    HandCut hand{video->string(), intervals, {"-vf", exporter::encoder_input_filter(codec, encoder.backend)}, root};
    const auto args = exporter::encoder_args(codec, encoder.backend, exporter::target_bitrate(*probe, codec));
    hand.encoder.insert(hand.encoder.end(), args.begin(), args.end());

    const fs::path output = root / "export.mp4";
    auto export_once = [&](bool first_of_session) -> Timed {
        return [&, first_of_session]() -> std::expected<double, std::string> {
            if (first_of_session) exporter::reset_detection_caches();
            QuietStdout quiet;
            return wall_seconds([&]() -> std::expected<void, std::string> {
                auto r = exporter::run_export(*app, kProject, output.string(), std::nullopt);
                if (!r) return std::unexpected(r.error());
                return {};
            });
        };
    };
    // The later export runs right after the first, whose trials it finds cached.
    auto best = best_of(options.smoke ? 1 : options.repeat, {export_once(true), export_once(false), hand});
    if (!best) return report.failed(name, best.error());

    double kept = 0;
    for (const auto& iv : intervals) kept += iv.end - iv.start;
    for (const fs::path& file : {output, root / "hand.mp4"}) {
        auto d = duration_of(*ffprobe, file);
        if (!d) return report.failed(name, d.error());
        if (std::abs(*d - kept) > 0.5)
            return report.failed(name, file.filename().string() + " lasts " + secs(*d) + ", not " + secs(kept));
    }
    const std::string reference = "hand-written ffmpeg cut " + secs((*best)[2]);
    const double first = (*best)[0] / (*best)[2];
    const double later = (*best)[1] / (*best)[2];
    report.add(Row{
        name + ", first of a session",
        secs((*best)[0]) + " for " + secs(kept) + " kept, " + encoder.name() + ", with the encoder and decoder trials",
        reference, first, "<= 1.20", first <= 1.2});
    report.add(Row{name + ", trials cached", secs((*best)[1]), reference, later, "<= 1.20", later <= 1.2});
}

}  // namespace bench
