/*
 * Keeps inference workers busy ahead of the frame being settled, while answers are still fetched
 * in frame order. Prepared frames enter a queue, are dispatched as jobs and leave through next();
 * replies may arrive in any order and are stored by frame index until result() asks for them. A
 * frame given up after dispatch has to be forgotten, so that its reply does not stay behind.
 */
#include "analysis/infer/scheduler.hpp"

#include <limits>

namespace analysis::run {

Entry make_entry(Prepared prepared) {
    Entry entry;
    entry.plans.reserve(prepared.passes.size());
    // The plans are copied because dispatch later moves the passes away, while logs and counters
    // still need them.
    for (const auto& pass : prepared.passes) entry.plans.push_back(pass.plan);
    entry.prepared = std::move(prepared);
    return entry;
}

namespace {

// idle_stride x sessions + 4, saturating.
std::size_t look_ahead_bound(std::uint64_t stride, unsigned sessions) {
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    // Compared by division so that the product cannot overflow. Stride 5 with 2 sessions gives a
    // bound of 14.
    if (stride > (most - 4) / sessions) return most;
    return static_cast<std::size_t>(stride) * sessions + 4;
}

}  // namespace

// A single session gets a bound of one queued frame, which means no look-ahead. A stride of 0
// becomes 1, as it is used as a divisor.
Scheduler::Scheduler(util::Sender<Job> jobs, util::Receiver<WorkResult> results, util::Receiver<Prepared> prepared,
                     const std::atomic<bool>& stop, unsigned sessions, std::uint64_t stride)
    : job_tx_(std::move(jobs)),
      result_rx_(std::move(results)),
      prepared_rx_(std::move(prepared)),
      stop_flag_(stop),
      session_count_(sessions),
      bound_(sessions < 2 ? 1 : look_ahead_bound(stride, sessions)),
      idle_stride_(stride == 0 ? 1 : stride) {}

// With base 100 and stride 5, frames 105 and 110 are probes. The subtraction is unsigned, so the
// index must not lie before the base.
bool Scheduler::is_probe(std::uint64_t frame_idx) const { return (frame_idx - idle_base_) % idle_stride_ == 0; }

void Scheduler::start_idle(std::uint64_t frame_idx) {
    idle_ = true;
    idle_base_ = frame_idx;
}

// Takes in what is ready without blocking, then fills free workers from the queue.
void Scheduler::top_up() {
    while (queue_.size() < bound_ && !prepared_closed_) {
        Prepared p;
        auto status = prepared_rx_.try_recv(p);
        if (status == util::RecvStatus::Ok) {
            queue_.push_back(make_entry(std::move(p)));
        } else {
            if (status == util::RecvStatus::Closed) prepared_closed_ = true;
            break;
        }
    }
    // With one session a job is sent only when its result is asked for, so no inference is wasted
    // on a frame that may be skipped.
    if (session_count_ < 2) return;
    for (auto& entry : queue_) {
        // Limits run-ahead jobs to one per session. Direct calls of dispatch, as in a back-fill,
        // may exceed this.
        if (in_flight_ >= session_count_) break;
        if (entry.dispatched) continue;
        if (idle_ && !is_probe(entry.prepared.index)) continue;
        dispatch(entry);
    }
}

std::optional<Entry> Scheduler::next() {
    if (queue_.empty()) return std::nullopt;
    Entry entry = std::move(queue_.front());
    queue_.pop_front();
    return entry;
}

// Blocks for at most the slice until a frame or a reply arrives; true means one was taken in.
bool Scheduler::wait(std::chrono::milliseconds slice) {
    const int ready = util::select_for(slice, prepared_rx_, result_rx_);
    if (ready == 0) {
        Prepared p;
        const auto status = prepared_rx_.try_recv(p);
        if (status == util::RecvStatus::Ok) {
            queue_.push_back(make_entry(std::move(p)));
            return true;
        }
        if (status == util::RecvStatus::Closed) prepared_closed_ = true;
    } else if (ready == 1) {
        WorkResult reply;
        const auto status = result_rx_.try_recv(reply);
        if (status == util::RecvStatus::Ok) {
            collect(std::move(reply));
            return true;
        }
        // Closed: stop watching it; the next wait for a reply reports the closure.
        if (status == util::RecvStatus::Closed) result_rx_.reset();
    }
    return false;
}

void Scheduler::dispatch(Entry& entry) {
    // Makes repeated calls harmless, so result() can call this for frames that were already run
    // ahead.
    if (entry.dispatched) return;
    entry.dispatched = true;
    Job job{std::move(entry.prepared.passes), entry.prepared.index, entry.prepared.geometry};
    entry.prepared.passes.clear();
    job_tx_.send(std::move(job));  // a failed send shows up as a missing reply in `result`
    ++in_flight_;
}

void Scheduler::collect(WorkResult reply) {
    if (in_flight_ > 0) --in_flight_;
    // The reply of a forgotten frame still frees its worker slot above, but is not stored.
    if (discard_.erase(reply.frame_idx)) return;
    replies_.insert_or_assign(reply.frame_idx, std::move(reply.outcome));
}

void Scheduler::forget(const Entry& entry) {
    if (!entry.dispatched) return;
    // If the reply is not here yet, the index is noted so that collect drops it on arrival.
    if (replies_.erase(entry.prepared.index) == 0) discard_.insert(entry.prepared.index);
    discarded_ += entry.plans.size();
}

// Waits for this entry's reply and stores those of other frames meanwhile. The entry must live
// outside the queue, since top_up changes the queue during the wait.
FrameReply Scheduler::result(Entry& entry) {
    dispatch(entry);
    for (;;) {
        auto it = replies_.find(entry.prepared.index);
        if (it != replies_.end()) {
            auto outcome = std::move(it->second);
            replies_.erase(it);
            if (!outcome) return {FrameReply::Kind::Failed, {}, std::move(outcome.error())};
            return {FrameReply::Kind::Ready, std::move(*outcome), {}};
        }
        // Checked after the stored replies, so a result already here is returned even during a
        // stop. The wait below is sliced so that this flag is read regularly.
        if (stop_flag_.load(std::memory_order_relaxed)) return {FrameReply::Kind::Stopped, {}, {}};
        WorkResult reply;
        switch (result_rx_.recv_for(reply, kWaitSlice)) {
            case util::RecvStatus::Ok:
                collect(std::move(reply));
                // A reply means a worker is free, so the next queued frame is sent at once.
                top_up();
                break;
            case util::RecvStatus::Closed:
                result_rx_.reset();
                // Workers leave on a stop that came in while we waited: that is no failure.
                if (stop_flag_.load(std::memory_order_relaxed)) return {FrameReply::Kind::Stopped, {}, {}};
                return {FrameReply::Kind::Failed, {}, "inference workers ended unexpectedly"};
            default: break;
        }
    }
}

}  // namespace analysis::run
