#pragma once
// The look-ahead scheduler of the inference loop: a queue of frames taken from the decoder, jobs
// sent ahead to idle sessions, and replies kept until their frame's turn.
#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/decode/prepared.hpp"
#include "analysis/infer/infer_inputs.hpp"
#include "analysis/infer/worker.hpp"
#include "analysis/model/geometry.hpp"
#include "util/channel.hpp"

namespace analysis::run {

inline constexpr auto kWaitSlice = std::chrono::milliseconds(200);

// One frame inside the loop. Its passes move into a job when it is dispatched.
struct Entry {
    Prepared prepared;
    std::vector<geometry::PassPlan> plans;  // kept so the pass count and kinds outlive dispatch
    double frame_wait_ms = 0;
    bool dispatched = false;
};

Entry make_entry(Prepared prepared);

// The answer of `Scheduler::result`: the frame's detections, a stop, or the loop's error text.
struct Answer {
    enum class Kind { Ready, Stopped, Failed };
    Kind kind = Kind::Ready;
    Inferred inferred;
    std::string error;
};

class Scheduler {
public:
    Scheduler(util::Sender<Job> jobs, util::Receiver<WorkResult> results, util::Receiver<Prepared> prepared,
              const std::atomic<bool>& stop, unsigned session_count, std::uint64_t idle_stride);

    // Takes waiting frames without blocking up to `bound`, then, with two sessions or more,
    // dispatches ahead while fewer than `session_count` jobs are out (only probe frames when idle).
    void top_up();
    // Sends the entry's job unless it was sent; a send that fails still counts as in flight.
    void dispatch(Entry& entry);
    // Files one reply: dropped when its frame was skipped, kept otherwise.
    void collect(WorkResult reply);
    // Waits for the entry's reply in 200 ms slices, dispatching it first if needed.
    Answer result(Entry& entry);
    // Forgets a skipped frame's job: its reply is thrown away now or when it comes.
    void forget(const Entry& entry);

    bool is_probe(std::uint64_t frame_idx) const;

    util::Sender<Job> job_tx;
    util::Receiver<WorkResult> result_rx;  // reset once found closed, so a wait never spins on it
    util::Receiver<Prepared> prepared_rx;
    std::deque<Entry> queue;
    const std::atomic<bool>& stop_flag;
    std::map<std::uint64_t, std::expected<Inferred, std::string>> replies;
    std::set<std::uint64_t> discard;
    unsigned session_count;
    std::size_t bound;
    unsigned in_flight = 0;
    std::uint64_t discarded = 0;
    bool idle = false;
    std::uint64_t idle_base = 0;
    std::uint64_t idle_stride;
    bool prepared_closed = false;
};

}  // namespace analysis::run
