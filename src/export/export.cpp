/*
 * Exports a project's saved intervals as one video file. run_export_with checks the request, loads
 * the intervals and the video path, finds the programs and owns the temporary folder;
 * export_intervals then plans, cuts and joins. The plan is filled once and only read afterwards,
 * which lets the cutting jobs share it without a lock. Each interval becomes a segment file of its
 * own, and the join takes them in selection order. The destination file is replaced only by the
 * final rename, so an earlier failure leaves an existing one as it was. Errors travel up as text,
 * and the first one ends the export.
 */
#include "export/export.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <set>

#include "export/bitrate.hpp"
#include "export/colour.hpp"
#include "export/concat.hpp"
#include "export/console.hpp"
#include "export/detect.hpp"
#include "export/ffmpeg_bin.hpp"
#include "export/keyframes.hpp"
#include "export/parallel.hpp"
#include "export/probe.hpp"
#include "export/progress.hpp"
#include "export/segments.hpp"
#include "export/workers.hpp"
#include "util/number_text.hpp"
#include "util/os_error.hpp"
#include "util/uuid.hpp"

namespace exporter {

namespace fs = std::filesystem;

json to_json(const ExportResult& r) {
    json j = json::object();
    j["outputPath"] = r.outputPath;
    j["totalSeconds"] = r.totalSeconds;
    return j;
}

// Recognises the names that create_temp_output builds; both rely on the same prefix and suffix
// constants.
bool is_temp_output_name(const std::string& name) {
    return name.starts_with(TEMP_OUTPUT_PREFIX) && name.ends_with(TEMP_OUTPUT_SUFFIX);
}

// Position 7 gives "seg_0007.mp4". Four digits are a minimum, so 10000 gives "seg_10000.mp4" and
// names stay distinct. The longest 64-bit position needs 29 bytes with the terminator, which fits
// the buffer.
std::string segment_name(std::size_t position) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "seg_%04zu.mp4", position);
    return buf;
}

namespace {

// Makes the folder (its parents as usual) and leaves it readable by its owner only, also when
// it was there already; answers an errno value, 0 on success.
int make_private_dir(const fs::path& dir) {
    std::error_code ec;
    if (fs::path parent = dir.parent_path(); !parent.empty()) fs::create_directories(parent, ec);
    if (ec) return ec.value();
    // Passing the mode to mkdir means a new folder is at no time open to others, not even before
    // the chmod. The chmod serves a folder that existed already.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    return ::chmod(dir.c_str(), 0700) == 0 ? 0 : errno;
}

}  // namespace

std::expected<std::filesystem::path, std::string> cache_root(const app::AppHandle& app) {
    if (app.paths.cache_dir.empty())
        return std::unexpected(std::string("Failed to resolve app cache dir: no cache directory is known"));
    fs::path root = app.paths.cache_dir / "export";
    // The cache folder gets its own call before the one below it: as a mere parent it would be
    // created with the default mode.
    int e = make_private_dir(app.paths.cache_dir);
    if (!e) e = make_private_dir(root);
    if (e) return std::unexpected("Failed to create export cache dir: " + util::os_error(e));
    // Only a name is chosen here; run_export_with creates the folder. A random name for each
    // export keeps concurrent ones apart.
    return root / util::random_uuid();
}

// Removes everything in the export folder, work folders in use included, so it has to run before
// any export starts.
void sweep_cache(const app::AppPaths& paths) {
    if (paths.cache_dir.empty()) return;
    fs::path root = paths.cache_dir / "export";
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // The removal has an error code of its own, because the loop stops when ec is set. One
        // entry that cannot be removed is logged and the rest are still tried.
        std::error_code gone;
        fs::remove_all(it->path(), gone);
        if (gone)
            console::err("Leftover of an earlier export cannot be removed: " + it->path().string() + ": " +
                         util::os_error(gone));
    }
    if (fs::exists(root, ec)) ::chmod(root.c_str(), 0700);
    if (fs::exists(paths.cache_dir, ec)) ::chmod(paths.cache_dir.c_str(), 0700);
}

namespace {

// A new, empty file with a short name of its own in the output's folder, for the join to write
// (a name derived from the output's could exceed the file-name limit). Mode 0666 less the umask,
// as any file the user saves.
std::expected<fs::path, std::string> create_temp_output(const fs::path& folder) {
    // Only a name that is already taken leads to another try, nine tries at most; any other error,
    // such as a read-only folder, is returned at once.
    for (int attempt = 0;; ++attempt) {
        fs::path path = folder / (TEMP_OUTPUT_PREFIX + util::random_uuid().substr(0, 8) + TEMP_OUTPUT_SUFFIX);
        // O_EXCL makes the call fail if the name exists, so neither a user's file nor another
        // export's is taken over. The empty file reserves the name, and ffmpeg later overwrites it
        // through the "-y" in concat_args.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST || attempt >= 8)
            return std::unexpected("Failed to create the export file in " + folder.string() + ": " +
                                   util::os_error(errno));
    }
}

// Exports to the same file take turns for the join and the rename.
class OutputTurn {
public:
    // Waits until nobody holds the same key, then claims it; check and claim happen under one
    // lock, so two waiters cannot both get through. A thread that already holds a turn must not
    // ask for the same output again, as it would wait for itself.
    explicit OutputTurn(const fs::path& output) : key_(key_of(output)) {
        std::unique_lock<std::mutex> lock(mu());
        cv().wait(lock, [&] { return !busy().contains(key_); });
        busy().insert(key_);
    }
    ~OutputTurn() {
        {
            std::lock_guard<std::mutex> lock(mu());
            busy().erase(key_);
        }
        // Waiters for different outputs share one condition variable, so all are woken and each
        // checks its own key; waking a single one could pick a thread whose output is still busy.
        cv().notify_all();
    }
    OutputTurn(const OutputTurn&) = delete;
    OutputTurn& operator=(const OutputTurn&) = delete;

private:
    // Makes different spellings of a path equal: "/v/./a.mp4" and "/v/b/../a.mp4" both become
    // "/v/a.mp4". This works on the text alone and does not follow symbolic links.
    static std::string key_of(const fs::path& part) {
        std::error_code ec;
        fs::path abs = fs::absolute(part, ec);
        return (ec ? part : abs).lexically_normal().string();
    }
    // This and the two objects below are created on first use and never destroyed, so an export
    // still running at process exit can use them.
    static std::mutex& mu() {
        static auto* m = new std::mutex;
        return *m;
    }
    static std::condition_variable& cv() {
        static auto* c = new std::condition_variable;
        return *c;
    }
    static std::set<std::string>& busy() {
        static auto* s = new std::set<std::string>;
        return *s;
    }
    std::string key_;
};

// Removes the folder on every way out of the owning scope. Errors are dropped, since a destructor
// has nobody to report them to; sweep_cache can remove what stays behind.
struct RemoveOnExit {
    fs::path path;
    ~RemoveOnExit() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// A segment is left out of the join when it was empty: nothing to cut, or a cut that produced
// no streams (an interval past the source's end). The concat demuxer takes its stream layout
// from the first file, so such a segment first in line would fail the whole join.
enum class Kept { Yes, LeftOut };

// A set error fails the whole export; otherwise kept decides whether path goes into the join.
// LeftOut is not a failure.
struct SegmentOutcome {
    std::optional<std::string> error;
    Kept kept = Kept::Yes;
    fs::path path;
};

// Whole kilobits, rounded down: 2999999 gives "2999".
std::string kbits(std::uint64_t bits) { return std::to_string(bits / 1000); }

// What the export settled before cutting: the selected intervals and every choice the probe
// leads to.
struct ExportPlan {
    std::vector<VideoInterval> intervals;  // the selection, in its order
    std::uint32_t total = 0;               // progress steps: one per interval, then the join
    double total_seconds = 0;
    ColorPlan colour;
    OutputCodec codec = OutputCodec::H264;
    std::optional<std::uint64_t> bitrate;
    // Empty when the keyframe probe failed; may_be_past_the_end then answers true for every start.
    std::vector<double> keyframes;
    std::optional<double> fps;  // the source's frame rate, when known
    WorkerPlan workers;
    // Decoder and encoder pairs in the order they are tried. cut_segment reads the first one
    // unchecked, so the chain must not be empty.
    std::vector<Attempt> chain;
};

// Selects, probes and decides: colour plan, encoder, decoder, bitrate, keyframes, workers.
std::expected<ExportPlan, std::string> plan_export(const app::AppHandle& app, const std::string& video_path,
                                                   const std::vector<VideoInterval>& intervals,
                                                   const std::optional<std::vector<std::size_t>>& selected,
                                                   const fs::path& ffmpeg, const fs::path& ffprobe) {
    auto chosen = select_intervals(intervals, selected);
    if (!chosen) return std::unexpected(chosen.error());
    ExportPlan plan;
    plan.intervals = std::move(*chosen);
    plan.total = static_cast<std::uint32_t>(plan.intervals.size()) + 1;
    send_progress(app, {"probe", 0, plan.total, std::nullopt});

    // The keyframe probe needs nothing of the source probe, and the encoder and decoder trials
    // need only its answer: each pair runs at once.
    auto keyframes = std::async(std::launch::async, probe_keyframes, ffprobe, video_path);
    auto probe = probe_source(ffprobe, video_path);
    if (!probe) return std::unexpected(probe.error());

    // Sums the requested lengths, so a part reaching past the end of the source is counted as
    // well. An interval from 5 to 3 adds 0.
    for (const auto& iv : plan.intervals) {
        double len = iv.end - iv.start;
        plan.total_seconds += len > 0 ? len : 0;  // NaN counts 0 too
    }

    // The colour plan comes before the encoder search because it fixes the codec: HDR leads to
    // HEVC, anything else to H.264.
    plan.colour = ColorPlan::for_source(*probe);
    plan.codec = plan.colour.codec();
    plan.fps = probe->fps;
    if (plan.colour.hdr)
        console::out("HDR source (transfer=" + plan.colour.transfer +
                     "); exporting HEVC 10-bit with the source colors");
    // The lambda refers to the probe and paths of this call. They outlive it, since get() below,
    // or the future's destructor if something throws first, waits for the thread.
    auto decoder_choice =
        std::async(std::launch::async, [&] { return detect_best_decoder(ffmpeg, *probe, video_path); });
    const EncoderKind encoder = detect_best_encoder(ffmpeg, plan.codec);
    console::out("Using encoder: " + encoder.name());
    const DecoderKind decoder = decoder_choice.get();
    console::out("Using decoder: " + decoder_label(decoder));
    plan.bitrate = target_bitrate(*probe, plan.codec);
    // Used for the log lines only. If just the container's rate is known it is shown with the
    // audio included, whereas target_bitrate subtracts the audio first.
    const std::uint64_t source_rate = probe->video_bit_rate.value_or(probe->format_bit_rate.value_or(0));
    if (plan.bitrate)
        console::out("Target bitrate " + kbits(*plan.bitrate) + " kbit/s (source " + kbits(source_rate) + " kbit/s)");
    else if (bitrate_below_floor(*probe, plan.codec))
        console::out("Source bitrate " + kbits(source_rate) + " kbit/s is too low to follow; using fixed quality");
    else console::out("Source bitrate unknown; using fixed quality");

    // A failed probe does not end the export; the list simply stays empty.
    if (auto kf = keyframes.get()) {
        plan.keyframes = std::move(*kf);
    } else {
        console::err("Keyframe probe failed (" + kf.error() + "); falling back to accurate seek for the whole export");
    }
    console::out("Probed " + std::to_string(plan.keyframes.size()) + " keyframe positions");

    plan.workers = plan_workers(decoder, *probe, available_threads());
    console::out(describe_workers(plan.workers, decoder));
    plan.chain = attempt_chain(decoder, encoder);
    return plan;
}

// A cut that starts before the source's last keyframe holds pictures; only a later one may hold
// no stream at all and needs a look.
bool may_be_past_the_end(const ExportPlan& plan, double start) {
    // With the last keyframe at 58 s, a start of 57.9 needs no look, while 58.0 does. Without
    // keyframes nothing is known, so the answer is yes. Writing the test as a negation makes a NaN
    // start count as yes too.
    return plan.keyframes.empty() || !(start < plan.keyframes.back());
}

// Cuts one segment, along the attempt chain until one pair succeeds.
SegmentOutcome cut_segment(const ExportPlan& plan, std::size_t i, const std::string& video_path, const fs::path& ffmpeg,
                           const fs::path& ffprobe, const fs::path& temp_dir) {
    SegmentOutcome out;
    // An exception becomes this segment's error, so it is reported like a failed cut instead of
    // leaving the job.
    try {
        const VideoInterval& iv = plan.intervals[i];
        out.path = temp_dir / segment_name(i);
        double len = iv.end - iv.start;
        double duration = len > 0 ? len : 0;
        // Empty, reversed and NaN intervals arrive here as 0 and are left out without running
        // ffmpeg.
        if (duration == 0) {
            out.kept = Kept::LeftOut;
        } else {
            const auto& chain = plan.chain;
            // Each chain entry holds the decoder first and the encoder second. The cut points into
            // the plan for colours and keyframes, so the plan must outlive it.
            SegmentCut cut{video_path,     out.path, plan.bitrate, &plan.colour,    chain[0].second,
                           chain[0].first, iv.start, duration,     &plan.keyframes, plan.fps};
            auto r = extract_segment(ffmpeg, cut);
            // A retry changes only the decoder and encoder and writes to the same path. The loop
            // ends at the first success; otherwise r holds the last pair's error, and the earlier
            // ones appear only in the log.
            for (std::size_t k = 1; !r && k < chain.size(); ++k) {
                console::err("Segment " + std::to_string(i) + " failed (" + r.error() + "); retrying with " +
                             decoder_label(chain[k].first) + " decode and " + chain[k].second.name());
                cut.decoder = chain[k].first;
                cut.encoder = chain[k].second;
                r = extract_segment(ffmpeg, cut);
            }
            // The extra ffprobe run is made only for a successful cut that starts late enough to
            // be empty.
            if (!r) out.error = r.error();
            else if (may_be_past_the_end(plan, iv.start) && !segment_has_streams(ffprobe, out.path))
                out.kept = Kept::LeftOut;
        }
        if (!out.error && out.kept == Kept::LeftOut)
            console::err("Segment " + std::to_string(i) + " is empty (start=" + util::fixed_text(iv.start, 3) +
                         "s duration=" + util::fixed_text(duration, 3) + "s); left out of the join");
    } catch (const std::exception& e) {
        out.error = std::string("Segment job failed: ") + e.what();
    }
    return out;
}

// Cuts every selected interval on the worker pool; the outcomes in selection order.
std::expected<std::vector<SegmentOutcome>, std::string> cut_segments(const app::AppHandle& app, const ExportPlan& plan,
                                                                     const std::string& video_path,
                                                                     const fs::path& ffmpeg, const fs::path& ffprobe,
                                                                     const fs::path& temp_dir) {
    // Sized before the pool starts, so the vector never moves, and job i writes only slot i; that
    // is why no lock is needed.
    std::vector<SegmentOutcome> outcomes(plan.intervals.size());
    std::atomic<std::uint32_t> finished{0};
    auto job = [&](std::size_t i) {
        outcomes[i] = cut_segment(plan, i, video_path, ffmpeg, ffprobe, temp_dir);
        // Jobs may finish in any order, so progress follows a count and not the index. The value
        // comes from the increment itself, which gives each job a different number; failed and
        // left-out segments count as well.
        std::uint32_t done = ++finished;
        send_progress(app, {"extract", done, plan.total, extract_fraction(done, plan.total)});
    };
    // The job refers to local variables of this function, so it must not run after run_parallel
    // has returned.
    if (auto pool = run_parallel(plan.workers.count, plan.intervals.size(), job); !pool)
        return std::unexpected("Failed to build worker pool: " + pool.error());
    // The error reported is that of the first failing interval in selection order, whichever
    // failed first in time.
    for (const auto& o : outcomes)
        if (o.error) return std::unexpected(*o.error);
    return outcomes;
}

// Joins the kept segments into a temporary file beside the output, removes the segment files
// and moves the joined file into place.
std::expected<void, std::string> join_segments(const app::AppHandle& app, const ExportPlan& plan,
                                               const std::vector<SegmentOutcome>& outcomes,
                                               const std::string& output_path, const fs::path& ffmpeg,
                                               const fs::path& temp_dir) {
    std::vector<fs::path> segments;
    for (const auto& o : outcomes)
        if (o.kept == Kept::Yes) segments.push_back(o.path);
    if (segments.empty()) return std::unexpected(std::string(ZERO_SEGMENTS));

    send_progress(app, {"concat", plan.total, plan.total, 0.95});
    const fs::path output(output_path);
    // A bare file name has an empty parent, for which there is no folder to create; the temporary
    // file then goes into ".".
    if (fs::path parent = output.parent_path(); !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
        if (ec) return std::unexpected("Failed to create output directory: " + util::os_error(ec));
    }
    const fs::path list = temp_dir / "segments.txt";

    // Held until the function returns, so it covers the join, the rename and the clean-up after a
    // failure.
    OutputTurn turn(output);
    // The temporary file lies in the output's own folder because a rename cannot move a file to
    // another file system.
    auto created = create_temp_output(output.parent_path().empty() ? fs::path(".") : output.parent_path());
    if (!created) return std::unexpected(created.error());
    const fs::path part = *created;
    auto joined = concat_segments(ffmpeg, segments, list, part, plan.codec == OutputCodec::Hevc);
    // Runs before the result is looked at, so the segments' space is freed after a failed join
    // too. Left-out segments may have no file, and removing a missing one is no error.
    for (const auto& o : outcomes) {
        std::error_code ec;
        fs::remove(o.path, ec);
    }
    std::error_code ec;
    if (!joined) {
        fs::remove(part, ec);
        return std::unexpected(joined.error());
    }
    // Replaces an existing file in one step, so a reader sees either the old file or the complete
    // new one.
    fs::rename(part, output, ec);
    if (ec) {
        // A second error code keeps the rename's own error for the message below.
        std::error_code ignored;
        fs::remove(part, ignored);
        return std::unexpected("Failed to move the export to the output path: " + util::os_error(ec));
    }
    return {};
}

}  // namespace

// The temporary folder must exist already and stays the caller's to remove; this function does not
// delete it.
std::expected<ExportResult, std::string> export_intervals(
    const app::AppHandle& app, const std::string& video_path, const std::vector<VideoInterval>& intervals,
    const std::optional<std::vector<std::size_t>>& selected, const std::string& output_path,
    const std::filesystem::path& ffmpeg, const std::filesystem::path& ffprobe, const std::filesystem::path& temp_dir) {
    auto plan = plan_export(app, video_path, intervals, selected, ffmpeg, ffprobe);
    if (!plan) return std::unexpected(plan.error());
    auto outcomes = cut_segments(app, *plan, video_path, ffmpeg, ffprobe, temp_dir);
    if (!outcomes) return std::unexpected(outcomes.error());
    if (auto joined = join_segments(app, *plan, *outcomes, output_path, ffmpeg, temp_dir); !joined)
        return std::unexpected(joined.error());
    // Reached only once the file is in place, so full progress is not sent for an export that
    // failed.
    emit_progress(app, plan->total, plan->total);
    return ExportResult{output_path, plan->total_seconds};
}

std::expected<ExportResult, std::string> run_export_with(const app::AppHandle& app, const std::string& project_id,
                                                         const std::string& output_path,
                                                         const std::optional<std::vector<std::size_t>>& selected,
                                                         const ProgramLookup& lookup) {
    // The save dialog gives absolute paths; any other would land in the working directory.
    if (!fs::path(output_path).is_absolute())
        return std::unexpected("The export destination must be an absolute path: \"" + output_path + "\"");
    auto stored = load_intervals_json(app, project_id);
    if (!stored) return std::unexpected(stored.error());
    auto intervals = parse_intervals(*stored);
    if (!intervals) return std::unexpected(intervals.error());
    if (intervals->empty()) return std::unexpected(std::string(NO_SAVED_INTERVALS));
    auto video = load_project_video_path(app, project_id);
    if (!video) return std::unexpected(video.error());

    // Both programs are looked up before the temporary folder is made, so a missing one leaves
    // nothing to clean up.
    auto ffmpeg = lookup("ffmpeg");
    if (!ffmpeg) return std::unexpected(ffmpeg.error());
    auto ffprobe = lookup("ffprobe");
    if (!ffprobe) return std::unexpected(ffprobe.error());

    auto temp = cache_root(app);
    if (!temp) return std::unexpected(temp.error());
    if (int e = make_private_dir(*temp)) return std::unexpected("Failed to create temp dir: " + util::os_error(e));
    // Declared only after the folder exists. The export in the return statement finishes before
    // this destructor runs, so the segments last as long as they are needed.
    RemoveOnExit cleanup{*temp};
    return export_intervals(app, *video, *intervals, selected, output_path, *ffmpeg, *ffprobe, *temp);
}

std::expected<ExportResult, std::string> run_export(const app::AppHandle& app, const std::string& project_id,
                                                    const std::string& output_path,
                                                    const std::optional<std::vector<std::size_t>>& selected) {
    // Supplies the application's own lookup; run_export_with accepts any other that finds the two
    // programs by name.
    return run_export_with(app, project_id, output_path, selected, ffmpeg_bin::sidecar);
}

}  // namespace exporter
