#include "analysis/infer/scheduler.hpp"

#include <limits>

namespace analysis::run {

Entry make_entry(Prepared prepared) {
    Entry entry;
    entry.plans.reserve(prepared.passes.size());
    for (const auto& pass : prepared.passes) entry.plans.push_back(pass.plan);
    entry.prepared = std::move(prepared);
    return entry;
}

namespace {

// idle_stride x sessions + 4, saturating.
std::size_t look_ahead_bound(std::uint64_t stride, unsigned sessions) {
    const std::size_t most = std::numeric_limits<std::size_t>::max();
    if (stride > (most - 4) / sessions) return most;
    return static_cast<std::size_t>(stride) * sessions + 4;
}

}  // namespace

Scheduler::Scheduler(util::Sender<Job> jobs, util::Receiver<WorkResult> results, util::Receiver<Prepared> prepared,
                     const std::atomic<bool>& stop, unsigned sessions, std::uint64_t stride)
    : job_tx(std::move(jobs)),
      result_rx(std::move(results)),
      prepared_rx(std::move(prepared)),
      stop_flag(stop),
      session_count(sessions),
      bound(sessions < 2 ? 1 : look_ahead_bound(stride, sessions)),
      idle_stride(stride == 0 ? 1 : stride) {}

bool Scheduler::is_probe(std::uint64_t frame_idx) const {
    return (frame_idx - idle_base) % idle_stride == 0;
}

void Scheduler::top_up() {
    while (queue.size() < bound && !prepared_closed) {
        Prepared p;
        auto status = prepared_rx.try_recv(p);
        if (status == util::RecvStatus::Ok) {
            queue.push_back(make_entry(std::move(p)));
        } else {
            if (status == util::RecvStatus::Closed) prepared_closed = true;
            break;
        }
    }
    if (session_count < 2) return;
    for (auto& entry : queue) {
        if (in_flight >= session_count) break;
        if (entry.dispatched) continue;
        if (idle && !is_probe(entry.prepared.index)) continue;
        dispatch(entry);
    }
}

void Scheduler::dispatch(Entry& entry) {
    if (entry.dispatched) return;
    entry.dispatched = true;
    Job job{std::move(entry.prepared.passes), entry.prepared.index, entry.prepared.geometry};
    entry.prepared.passes.clear();
    job_tx.send(std::move(job));  // a failed send shows up as a missing reply in `result`
    ++in_flight;
}

void Scheduler::collect(WorkResult reply) {
    if (in_flight > 0) --in_flight;
    if (discard.erase(reply.frame_idx)) return;
    replies.insert_or_assign(reply.frame_idx, std::move(reply.outcome));
}

void Scheduler::forget(const Entry& entry) {
    if (!entry.dispatched) return;
    if (replies.erase(entry.prepared.index) == 0) discard.insert(entry.prepared.index);
    discarded += entry.plans.size();
}

Answer Scheduler::result(Entry& entry) {
    dispatch(entry);
    for (;;) {
        auto it = replies.find(entry.prepared.index);
        if (it != replies.end()) {
            auto outcome = std::move(it->second);
            replies.erase(it);
            if (!outcome) return {Answer::Kind::Failed, {}, std::move(outcome.error())};
            return {Answer::Kind::Ready, std::move(*outcome), {}};
        }
        if (stop_flag.load(std::memory_order_relaxed)) return {Answer::Kind::Stopped, {}, {}};
        WorkResult reply;
        switch (result_rx.recv_for(reply, kWaitSlice)) {
            case util::RecvStatus::Ok:
                collect(std::move(reply));
                top_up();
                break;
            case util::RecvStatus::Closed:
                result_rx.reset();
                // Workers leave on a stop that came in while we waited: that is no failure.
                if (stop_flag.load(std::memory_order_relaxed)) return {Answer::Kind::Stopped, {}, {}};
                return {Answer::Kind::Failed, {}, "inference workers ended unexpectedly"};
            default:
                break;
        }
    }
}

}  // namespace analysis::run
