/*
 * Walks a video and serves each time of the sampling grid from the frame on screen then. It works
 * one frame behind: a new frame first lets the held one serve the times up to its end, then
 * replaces it. An interrupted read is retried with growing pauses, and the grid, the held frame
 * and the last passed time carry over, so no time is served twice. When reading ends, the queue is
 * flushed unless the run was stopped or the consumer left. The thread wrapper turns exceptions
 * into a status.
 */
#include "analysis/decode/decode_loop.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "analysis/decode/copy_region.hpp"
#include "analysis/decode/decoder_ffmpeg.hpp"
#include "analysis/decode/held_frame.hpp"
#include "analysis/decode/sampling_grid.hpp"
#include "analysis/model/geometry.hpp"
#include "util/number_text.hpp"
#include "util/thread_name.hpp"

namespace analysis::run {
namespace {

constexpr int kMaxReopens = 3;
// Indexed by the number of attempts already made, so it needs one entry for each allowed reopen.
constexpr std::chrono::milliseconds kBackoff[kMaxReopens] = {
    std::chrono::milliseconds(500), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
constexpr std::chrono::milliseconds kSlice(50);
constexpr std::int64_t kShortEndSlackUs = 1'000'000;

std::string seconds3(std::int64_t us) { return util::fixed_text(static_cast<double>(us) / 1e6, 3); }

// The grid state of one run, kept across reopens of the file.
class DecodeState {
public:
    DecodeState(const RunRequest& request, const std::atomic<bool>& stop, const LogLine& log,
                util::Sender<Prepared>& out)
        : request_(request), stop_(stop), log_(log), grid_(request), queue_(out, stop) {}

    // Reads the file, then sends what the workers still have: the grid times served before a
    // failure arrive too.
    DecoderStatus run(decoder::FrameReader& reader, const SleepSlice& sleep) {
        // The status is fixed before the flush, so a consumer that leaves during the flush does
        // not change it.
        DecoderStatus status = read(reader, sleep);
        send_rest();
        return status;
    }

private:
    DecoderStatus read(decoder::FrameReader& reader, const SleepSlice& sleep) {
        double from = request_.start_time;
        const decoder::OnFrame on_frame = [this](const decoder::DecodedFrame& f) { return decode_resuming(f); };
        for (;;) {
            reopening_ = attempts_ != 0;
            frame_since_open_ = false;
            decoder::DecodeResult result = reader.decode(request_.video_path, stop_, on_frame, from);
            if (result) {
                // A reader also ends without error when a callback answered false, so the tail is
                // served only if neither a stop nor a lost consumer was the cause.
                if (!consumer_gone_ && !stopped()) serve_tail(*result);
                return result->description;
            }
            const decoder::DecodeError& error = result.error();
            if (!error.is_interrupted() || stopped()) return std::unexpected(error.message);
            // The limit counts reopens in a row that brought no new frame. A file interrupted
            // again and again still gets through as long as each open makes progress. Without
            // progress the pauses are 500, 1000 and 2000 ms, and the next interruption gives up.
            if (frame_since_open_) attempts_ = 0;
            if (attempts_ >= kMaxReopens) {
                say("[ENGINE] decoder interrupted (" + error.message + "); no frame after " +
                    std::to_string(kMaxReopens) + " reopen attempts, giving up");
                return std::unexpected(error.message);
            }
            const std::chrono::milliseconds delay = kBackoff[attempts_];
            attempts_ += 1;
            // Continues at the last frame passed on. The reader starts up to a second earlier for
            // its pre-roll, and decode_resuming drops those repeated frames.
            from = last_passed_ ? static_cast<double>(*last_passed_) / 1e6 : request_.start_time;
            say("[ENGINE] decoder interrupted (" + error.message + "); reopening from " + util::fixed_text(from, 3) +
                "s in " + util::fixed_text(static_cast<double>(delay.count()) / 1000.0, 1) + "s (attempt " +
                std::to_string(attempts_) + "/" + std::to_string(kMaxReopens) + ")");
            if (!wait(delay, sleep)) return std::unexpected(error.message);
        }
    }

    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    void say(const std::string& line) const {
        if (log_) log_(line);
    }

    // Skips what an earlier open already passed on, then runs the per-frame step.
    bool decode_resuming(const decoder::DecodedFrame& frame) {
        // Times must strictly increase. After a reopen at 4.0 s the frames up to and including 4.0
        // s are skipped, and they do not count as progress for the attempt limit. Answering true
        // keeps the reader going.
        if (last_passed_ && *last_passed_ >= frame.pts) return true;
        if (reopening_ && !frame_since_open_)
            say("[ENGINE] decoder reopened: reading again from " + seconds3(frame.pts) + "s");
        frame_since_open_ = true;
        last_passed_ = frame.pts;
        return per_frame(frame);
    }

    bool per_frame(const decoder::DecodedFrame& frame) {
        const int width = frame.view.frame_width;
        const int height = frame.view.frame_height;
        if (!geometry_) {
            geometry_ = geometry::frame_geometry(width, height);
            plan_ = std::make_shared<const std::vector<geometry::PassPlan>>(
                geometry::plan_passes(*geometry_, request_.area_polygon, request_.crop_only_with_roi));
        }
        if (held_) {
            const auto& d = held_->duration();
            // The held frame lasts for its own duration, or until the new frame when that is
            // unknown or not positive. At 40000 µs with a duration of 40000 µs it serves times up
            // to 80000 µs, even if the next frame comes later.
            const double end = static_cast<double>(d && *d > 0 ? held_->pts() + *d : frame.pts);
            if (serve(end) != decode::SamplingGrid::Served::Done) return false;
        }
        // Checked after serving, because that may have used up the grid, and before taking the new
        // frame, which would then be copied for nothing.
        if (stopped() || grid_.exhausted()) return false;
        // Created once; later frames are taken into the same object.
        if (!held_) held_.emplace();
        // The kept plan fits every frame of the first one's size; a frame of another size gets its own.
        const bool first_size =
            width == static_cast<int>(geometry_->orig_w) && height == static_cast<int>(geometry_->orig_h);
        held_->take(
            frame, first_size ? decode::copy_region(*plan_, width, height)
                              : decode::copy_region(width, height, request_.area_polygon, request_.crop_only_with_roi));
        return true;
    }

    decode::SamplingGrid::Served serve(std::optional<double> end_us) {
        if (!grid_.due(end_us)) return decode::SamplingGrid::Served::Done;  // the held frame is not even converted
        const decode::SamplingGrid::Served served =
            grid_.serve(held_->pixels(), plan_, *geometry_, end_us, queue_, stop_);
        // Remembered because the reader then ends normally, and read() and send_rest() must know
        // not to send more.
        if (served == decode::SamplingGrid::Served::ConsumerGone) consumer_gone_ = true;
        return served;
    }

    // At the end of the stream the last frame serves the remaining times up to its own end plus
    // one frame, so a frozen last frame never stands in for video that is not there (a file cut
    // short, or a durationSec past the end).
    void serve_tail(const decoder::VideoInfo& info) {
        // Nothing is held when no frame was passed on, for example in an empty stream.
        if (!held_ || grid_.exhausted()) return;
        const std::optional<std::int64_t>& d = held_->duration();
        const bool has_duration = d && *d > 0;
        // One frame: the track's nominal interval, else the last frame's duration, else a step.
        std::int64_t one_frame = static_cast<std::int64_t>(grid_.step() * 1e6);
        if (info.frame_interval && *info.frame_interval > 0) one_frame = *info.frame_interval;
        else if (has_duration) one_frame = *d;
        // A last frame at 9.96 s with a duration and a frame interval of 40 ms ends at 10.00 s,
        // and grid times up to 10.04 s are still served. If the container declares 12 s, the gap
        // of 2 s exceeds the one-second slack and is logged.
        const std::int64_t read_end = held_->pts() + (has_duration ? *d : one_frame);
        const bool short_end = info.declared_end && *info.declared_end - read_end > kShortEndSlackUs;
        serve(static_cast<double>(read_end + one_frame));
        if (short_end)
            say("[ENGINE] video ends at " + seconds3(read_end) + "s, before its declared length " +
                seconds3(*info.declared_end) + "s; " +
                (grid_.index() > request_.start_frame
                     ? "the last analysed frame is " + std::to_string(grid_.index() - 1) + " at " +
                           util::fixed_text(grid_.last_t(), 3) + "s"
                     : std::string("no frame analysed")));
    }

    // Sends what the workers still have, unless the run is stopped or nobody listens.
    void send_rest() {
        if (consumer_gone_ || stopped()) return;
        if (queue_.flush() == decode::PrepareQueue::Sent::ConsumerGone) consumer_gone_ = true;
    }

    // Waits `delay` in slices, watching the stop flag; false when it was set.
    bool wait(std::chrono::milliseconds delay, const SleepSlice& sleep) {
        // A pause of 500 ms becomes ten slices of 50 ms, so a stop is noticed after about one
        // slice instead of after the whole pause.
        while (delay.count() > 0) {
            if (stopped()) return false;
            const std::chrono::milliseconds slice = std::min(delay, kSlice);
            if (sleep) sleep(slice);
            else std::this_thread::sleep_for(slice);
            delay -= slice;
        }
        return !stopped();
    }

    // The references belong to the caller of decode_loop and must outlive this object. `request_`
    // must stay declared before `grid_`, and `stop_` before `queue_`, because their initializers
    // use them.
    const RunRequest& request_;
    const std::atomic<bool>& stop_;
    const LogLine& log_;
    decode::SamplingGrid grid_;
    decode::PrepareQueue queue_;
    // Geometry and plan come from the first frame and are kept across reopens.
    std::optional<geometry::FrameGeometry> geometry_;
    std::shared_ptr<const std::vector<geometry::PassPlan>> plan_;
    std::optional<decode::HeldFrame> held_;
    // Stays empty until a frame is passed on; a reopen before that starts again at the requested
    // start time.
    std::optional<std::int64_t> last_passed_;
    int attempts_ = 0;
    bool reopening_ = false;
    bool frame_since_open_ = false;
    bool consumer_gone_ = false;
};

}  // namespace

DecoderStatus decode_loop(const RunRequest& request, const std::atomic<bool>& stop, const LogLine& log,
                          util::Sender<Prepared>& prepared, decoder::FrameReader& reader, const SleepSlice& sleep) {
    DecodeState state(request, stop, log, prepared);
    return state.run(reader, sleep);
}

std::thread start_decoder(RunRequest request, std::shared_ptr<std::atomic<bool>> stop, LogLine log,
                          util::Sender<Prepared> prepared, util::Sender<DecoderStatus> status,
                          std::shared_ptr<decoder::FrameReader> reader) {
    if (!reader) reader = std::make_shared<decoder_ffmpeg::Reader>();
    // The thread owns all it uses, so the caller may drop its copies. `request`, `stop` and `log`
    // stay in the closure while decode_loop holds references to them.
    return std::thread([request = std::move(request), stop = std::move(stop), log = std::move(log),
                        prepared = std::move(prepared), status = std::move(status),
                        reader = std::move(reader)]() mutable {
        util::set_thread_name("analysis-decode");
        DecoderStatus result = std::unexpected(std::string("decoder thread ended unexpectedly"));
        try {
            result = decode_loop(request, *stop, log, prepared, *reader);
        } catch (const std::exception& e) {
            result = std::unexpected(std::string("decoder failed: ") + e.what());
        } catch (...) {
            result = std::unexpected(std::string("decoder failed"));
        }
        // decode_loop has returned, so its queue, which refers to this sender, is gone. Dropping
        // the sender before sending the status lets the receiver see the end of the frames without
        // first having to take the status.
        prepared.reset();
        status.try_send(std::move(result));
    });
}

}  // namespace analysis::run
