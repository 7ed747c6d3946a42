/*
 * Drives a run from prepared frames to delivered ones. One thread per session runs inference and
 * another handles delivery, while the calling thread loops over the scheduler, settles each frame
 * and sends it on. In idle mode only probe frames are awaited; those in between wait in a deferred
 * queue until the next probe decides whether they are skipped or run after all. Channels connect
 * the threads, and their ends have to be dropped before the threads are joined.
 */
#include "analysis/infer/inference_loop.hpp"

#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <system_error>

#include "analysis/infer/frame_log.hpp"
#include "analysis/infer/idle.hpp"
#include "analysis/infer/scheduler.hpp"
#include "analysis/protocol/run_events.hpp"
#include "util/elapsed.hpp"
#include "util/number_text.hpp"
#include "util/os_error.hpp"
#include "util/thread_scope.hpp"

namespace analysis::run {
namespace {

using Clock = std::chrono::steady_clock;

// round half away from zero, at least 1, saturating at the type's maximum.
template <class Int>
Int at_least_one(double v) {
    const double r = std::round(v);
    // Written as a negated comparison so that NaN also gives 1. For example 0.4 gives 1 and 2.5
    // gives 3.
    if (!(r >= 1.0)) return 1;
    const double top = static_cast<double>(std::numeric_limits<Int>::max());
    // The maximum of a 64-bit type rounds up when converted to double, so equality must saturate
    // too; casting such a value would be out of range.
    if (r >= top) return std::numeric_limits<Int>::max();
    return static_cast<Int>(r);
}

// The state of one pass through the frames. Declared inside the thread scope of
// `inference_loop`, so all of its channel ends are gone before the scope joins.
class Loop {
public:
    // Takes the prepared-frame receiver out of the setup, so that it is released together with
    // this object; the other setup parts are used by reference and must outlive it.
    Loop(InferenceSetup& setup, std::vector<engine::Session>& sessions, util::ThreadScope& scope)
        : setup_(setup),
          sessions_(sessions),
          scope_(scope),
          prepared_(std::move(setup.prepared)),
          stop_(*setup.stop),
          request_(*setup.request),
          detector_(request_) {}

    std::expected<InferenceEnd, std::string> run();

private:
    std::optional<std::string> start_threads(util::Receiver<Job> job_rx, util::Sender<WorkResult> result_tx,
                                             util::Receiver<Delivery> delivery_rx);
    // Handles the next frame; false when the loop is to end (stop), an error text on failure.
    std::expected<bool, std::string> frame(Entry entry);
    std::expected<bool, std::string> backfill();
    // Counts a frame whose passes ran.
    void count_run(const Entry& entry);
    // Hands an inferred frame on with its log line; `suffix` marks a back-filled one.
    void deliver(Entry& entry, Inferred inferred, std::string_view suffix);
    void skip(Entry& entry, bool keep_preview);
    void hand_on(Entry& entry, std::vector<rfdetr::Detection> detections, Timings timings, std::string log,
                 bool keep_preview);
    std::vector<std::string> summary() const;

    InferenceSetup& setup_;
    std::vector<engine::Session>& sessions_;
    util::ThreadScope& scope_;
    util::Receiver<Prepared> prepared_;
    const std::atomic<bool>& stop_;
    const RunRequest& request_;
    std::optional<Scheduler> sched_;
    util::Sender<Delivery> delivery_tx_;
    idle::IdleHitDetector detector_;
    std::deque<Entry> deferred_;
    std::int64_t last_hit_ = 0;
    bool passes_sent_ = false;
    std::uint64_t run_frames_ = 0, inferences_ = 0, skipped_ = 0, backfilled_ = 0, delivered_ = 0;
};

// Gives each worker its own copy of the job and result ends. The parameters die on return, which
// leaves the threads as the only holders of those ends, so the result channel can close once the
// workers are gone. Returns an error text if a thread cannot be started.
std::optional<std::string> Loop::start_threads(util::Receiver<Job> job_rx, util::Sender<WorkResult> result_tx,
                                               util::Receiver<Delivery> delivery_rx) {
    try {
        for (std::size_t i = 0; i < sessions_.size(); ++i) {
            // The sessions vector is captured by reference and each thread touches only its own
            // slot; the vector belongs to `inference_loop` and outlives the thread scope.
            scope_.spawn("analysis-infer-" + std::to_string(i),
                         [&sessions = sessions_, i, jobs = job_rx, results = result_tx, &stop = stop_,
                          returned = setup_.returned]() mutable {
                             engine::Session session = std::move(sessions[i]);
                             // Hands the session back however the worker ends, including by an
                             // exception. It is declared after `session` and therefore destroyed
                             // first, while the session still exists.
                             struct GiveBack {
                                 engine::SessionList* list;
                                 engine::Session& session;
                                 ~GiveBack() {
                                     if (list) list->give_back(std::move(session));
                                 }
                             } give_back{returned, session};
                             if (session) worker_loop(*session, std::move(jobs), std::move(results), stop);
                         });
        }
        scope_.spawn("analysis-delivery", [rx = std::move(delivery_rx), area = request_.area_polygon,
                                           channel = setup_.channel, hooks = setup_.delivery_hooks]() mutable {
            delivery_loop(std::move(rx), std::move(area), std::move(channel), std::move(hooks));
        });
    } catch (const std::system_error& e) {
        return util::os_error(e.code());
    }
    return std::nullopt;
}

std::expected<InferenceEnd, std::string> Loop::run() {
    auto [job_tx, job_rx] = util::unbounded<Job>();
    auto [result_tx, result_rx] = util::unbounded<WorkResult>();
    auto [delivery_tx, delivery_rx] = util::unbounded<Delivery>();
    delivery_tx_ = std::move(delivery_tx);
    const unsigned session_count = static_cast<unsigned>(std::max<std::size_t>(sessions_.size(), 1));
    if (auto failed = start_threads(std::move(job_rx), std::move(result_tx), std::move(delivery_rx)))
        return std::unexpected(*failed);

    sched_.emplace(std::move(job_tx), std::move(result_rx), std::move(prepared_), stop_, session_count,
                   setup_.idle_stride);
    // Treats the frame before the start as a hit, so a full window has to pass first. With start
    // frame 0 and a window of 30, frame 29 is the earliest that can start idling, since 29 - (-1)
    // = 30.
    last_hit_ = static_cast<std::int64_t>(request_.start_frame) - 1;

    Scheduler& s = *sched_;
    auto wait_start = Clock::now();
    for (;;) {
        if (stop_.load(std::memory_order_relaxed)) break;
        s.top_up();
        if (std::optional<Entry> entry = s.next()) {
            // The wait runs from the end of the previous frame's handling to the moment this one
            // was taken from the queue.
            entry->frame_wait_ms = util::elapsed_ms(wait_start, Clock::now());
            auto go_on = frame(std::move(*entry));
            if (!go_on) return std::unexpected(std::move(go_on.error()));
            if (!*go_on) break;
            wait_start = Clock::now();
            continue;
        }
        // Asked only after next() came back empty, so frames still queued are handled before the
        // loop ends.
        if (s.frames_ended()) break;
        s.wait();
    }

    InferenceEnd end;
    end.was_stopped = stop_.load(std::memory_order_relaxed);
    // At a normal end no further probe will decide about the deferred frames, so they go out as
    // skipped, without preview. After a stop they are dropped and not delivered.
    if (!end.was_stopped)
        for (auto& entry : deferred_) skip(entry, false);
    deferred_.clear();
    end.summary_lines = summary();
    end.delivered = delivered_;
    return end;
}

// Settles one frame, and with a probe also the frames deferred before it. Deferred frames are
// handed on before the probe itself, which keeps delivery in frame order.
std::expected<bool, std::string> Loop::frame(Entry entry) {
    Scheduler& s = *sched_;
    if (!passes_sent_) {
        emit_log(setup_.channel, passes_line(entry.plans));
        passes_sent_ = true;
    }
    const std::uint64_t idx = entry.prepared.index;
    // A frame between two probes is set aside without waiting for a result; the next probe decides
    // what becomes of it.
    if (s.idle() && !s.is_probe(idx)) {
        deferred_.push_back(std::move(entry));
        return true;
    }
    FrameReply reply = s.result(entry);
    if (reply.kind == FrameReply::Kind::Failed) return std::unexpected(std::move(reply.error));
    if (reply.kind == FrameReply::Kind::Stopped) return false;

    count_run(entry);
    const bool hit = detector_.observe(reply.inferred.detections, entry.prepared.t);
    if (s.idle()) {
        // A probe without a hit writes off the frames before it and idling goes on. A hit means
        // something may have happened between the probes, so those frames are run too before
        // idling ends.
        if (!hit) {
            for (auto& d : deferred_) skip(d, true);
            deferred_.clear();
        } else {
            auto go_on = backfill();
            if (!go_on || !*go_on) return go_on;
            s.end_idle();
        }
    }
    deliver(entry, std::move(reply.inferred), "");

    if (hit) last_hit_ = static_cast<std::int64_t>(idx);
    // With a window of 30 and the last hit at frame 100, frame 130 starts idling and becomes the
    // base from which probes are counted. The idle check keeps later probes without a hit from
    // moving that base.
    if (request_.idle_sampling && !s.idle() && static_cast<std::int64_t>(idx) - last_hit_ >= setup_.idle_window)
        s.start_idle(idx);
    return true;
}

// Runs the deferred frames after a probe hit and delivers them in order. On a failure or stop the
// frames not yet delivered stay in deferred_.
std::expected<bool, std::string> Loop::backfill() {
    Scheduler& s = *sched_;
    // All are dispatched before the first result is awaited, so several workers can share them;
    // waiting in the same loop would run them one at a time.
    for (auto& entry : deferred_) s.dispatch(entry);
    while (!deferred_.empty()) {
        Entry& entry = deferred_.front();
        FrameReply reply = s.result(entry);
        if (reply.kind == FrameReply::Kind::Failed) return std::unexpected(std::move(reply.error));
        if (reply.kind == FrameReply::Kind::Stopped) return false;
        // The answer is not needed, as the probe already ended the idle phase; the call keeps the
        // spot memory up to date.
        detector_.observe(reply.inferred.detections, entry.prepared.t);
        count_run(entry);
        ++backfilled_;
        deliver(entry, std::move(reply.inferred), " (bf)");
        // Popped only now because `entry` refers to the front element.
        deferred_.pop_front();
    }
    return true;
}

void Loop::count_run(const Entry& entry) {
    ++run_frames_;
    // Counts passes, so a frame with a full and a crop pass adds 2. The plans are used because
    // dispatching has moved the passes themselves out of the entry.
    inferences_ += entry.plans.size();
}

void Loop::deliver(Entry& entry, Inferred inferred, std::string_view suffix) {
    Timings timings = inferred.timings;
    timings.frame_wait = entry.frame_wait_ms;
    // The log text is built before the detections are moved into the delivery.
    std::string log = frame_log(entry.prepared.index, inferred.detections, timings, suffix, entry.prepared.t);
    hand_on(entry, std::move(inferred.detections), timings, std::move(log), true);
}

void Loop::skip(Entry& entry, bool keep_preview) {
    // A deferred frame may already have been run ahead, so the scheduler must drop its reply,
    // whether present or still to come.
    sched_->forget(entry);
    ++skipped_;
    Timings timings;
    timings.frame_wait = entry.frame_wait_ms;
    hand_on(entry, {}, timings, skip_log(entry.prepared.index, entry.prepared.t), keep_preview);
}

// Builds the delivery for run and skipped frames alike. The preview is moved out of the entry, so
// an entry can be handed on only once.
void Loop::hand_on(Entry& entry, std::vector<rfdetr::Detection> detections, Timings timings, std::string log,
                   bool keep_preview) {
    Delivery d;
    d.output.frame_idx = entry.prepared.index;
    d.output.timestamp = entry.prepared.t;
    d.output.detections = std::move(detections);
    d.output.timings = timings;
    d.output.log = std::move(log);
    if (keep_preview) d.preview = std::move(entry.prepared.preview);
    delivery_tx_.send(std::move(d));  // the delivery thread being gone is not the loop's failure
    ++delivered_;
}

std::vector<std::string> Loop::summary() const {
    std::vector<std::string> lines;
    // Back-filled frames are already in run_frames_ and are not added again. With 100 frames run
    // in two passes each and 100 skipped, the average is 200 / 200 = 1.00 per frame.
    const std::uint64_t sampled = skipped_ + run_frames_;
    const double per_frame =
        static_cast<double>(inferences_) / static_cast<double>(std::max<std::uint64_t>(sampled, 1));
    lines.push_back("[INFERENCE] " + std::to_string(inferences_) + " inferences for " + std::to_string(sampled) +
                    " sampled frames (" + util::fixed_text(per_frame, 2) + " per frame), skipped " +
                    std::to_string(skipped_) + ", backfilled " + std::to_string(backfilled_));
    if (sched_->session_count() > 1)
        lines.push_back("[INFERENCE] " + std::to_string(sched_->session_count()) + " inference sessions; " +
                        std::to_string(sched_->discarded()) + " inferences run ahead and discarded");
    if (request_.idle_sampling && request_.idle_ignore_static)
        lines.push_back("[IDLE] stationary detections ignored for idle decisions: " +
                        std::to_string(detector_.static_ignored));
    return lines;
}

}  // namespace

std::uint64_t idle_stride_of(const RunRequest& request) { return at_least_one<std::uint64_t>(request.idle_stride); }

std::int64_t idle_window_of(const RunRequest& request) {
    // The product is rounded, so 2.5 seconds at 10 frames per second give 25 frames, and 0.01
    // seconds still give 1.
    return at_least_one<std::int64_t>(request.idle_window_sec * request.target_fps);
}

std::string passes_line(const std::vector<geometry::PassPlan>& plans) {
    std::string names;
    const geometry::PassPlan* crop = nullptr;
    for (const auto& plan : plans) {
        if (!names.empty()) names += '+';
        names += geometry::pass_name(plan.pass);
        // The first plan with a crop supplies the geometry shown; the names of all plans are
        // listed.
        if (plan.crop && !crop) crop = &plan;
    }
    if (!crop) return "[PASSES] " + names + " (no ROI crop)";
    const auto& g = crop->crop->geometry;
    return "[PASSES] " + names + "; ROI crop " + util::number_text(g.sw) + "x" + util::number_text(g.sh) + "px at (" +
           util::number_text(g.sx) + "," + util::number_text(g.sy) + "), magnification " +
           util::fixed_text(crop->crop->crop_scale, 3);
}

std::expected<InferenceEnd, std::string> inference_loop(InferenceSetup setup) {
    // Held outside the try block so that the slots outlive the worker threads and can still be
    // given back after an exception.
    std::vector<engine::Session> sessions = std::move(setup.sessions);
    std::expected<InferenceEnd, std::string> answer;
    try {
        util::ThreadScope scope;
        // The Loop is a temporary and is destroyed at the end of this statement. That drops its
        // channel ends before join_all waits; a named object would still hold them, and threads
        // waiting on those channels might never finish.
        answer = Loop(setup, sessions, scope).run();
        scope.join_all();
    } catch (const std::exception& e) {
        answer = std::unexpected(std::string(e.what()));
    }
    // Sessions whose worker never started go back as well.
    if (setup.returned)
        for (auto& session : sessions) setup.returned->give_back(std::move(session));
    return answer;
}

}  // namespace analysis::run
