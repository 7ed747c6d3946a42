#pragma once
// The look-ahead scheduler of the inference loop: a queue of frames taken from the decoder, jobs
// sent ahead to idle sessions, and replies kept until their frame's turn.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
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

// What `Scheduler::result` found for a frame: its detections, a stop, or the loop's error text.
struct FrameReply {
    enum class Kind { Ready, Stopped, Failed };
    Kind kind = Kind::Ready;
    Inferred inferred;
    std::string error;
};

class Scheduler {
public:
    Scheduler(util::Sender<Job> jobs, util::Receiver<WorkResult> results, util::Receiver<Prepared> prepared,
              const std::atomic<bool>& stop, unsigned session_count, std::uint64_t idle_stride);

    // Takes waiting frames without blocking up to the look-ahead bound, then, with two sessions or
    // more, dispatches ahead while fewer than `session_count` jobs are out (only probe frames when
    // idle).
    void top_up();
    // The oldest queued frame, taken out of the queue; none when no frame is queued.
    std::optional<Entry> next();
    // True once the decoder has closed its channel and every frame it sent has been taken.
    bool frames_ended() const { return prepared_closed_ && queue_.empty(); }
    // Waits up to `slice` for a frame from the decoder or a reply from a worker and files what
    // came; true when something was filed.
    bool wait(std::chrono::milliseconds slice = kWaitSlice);

    // Sends the entry's job unless it was sent; a send that fails still counts as in flight.
    void dispatch(Entry& entry);
    // Waits for the entry's reply in 200 ms slices, dispatching it first if needed.
    FrameReply result(Entry& entry);
    // Forgets a skipped frame's job: its reply is thrown away now or when it comes.
    void forget(const Entry& entry);

    // Idle sampling: while idle only probe frames, every idle_stride-th counted from the frame
    // where idling began, are inferred; the others wait for a hit or are skipped.
    bool idle() const { return idle_; }
    void start_idle(std::uint64_t frame_idx);
    void end_idle() { idle_ = false; }
    bool is_probe(std::uint64_t frame_idx) const;

    unsigned session_count() const { return session_count_; }
    std::uint64_t discarded() const { return discarded_; }  // inferences run ahead for skipped frames

private:
    friend struct SchedulerInspector;  // tests look at the queue and the replies

    // Files one reply: dropped when its frame was skipped, kept otherwise.
    void collect(WorkResult reply);

    util::Sender<Job> job_tx_;
    util::Receiver<WorkResult> result_rx_;  // reset once found closed, so a wait never spins on it
    util::Receiver<Prepared> prepared_rx_;
    std::deque<Entry> queue_;
    const std::atomic<bool>& stop_flag_;
    std::map<std::uint64_t, std::expected<Inferred, std::string>> replies_;
    std::set<std::uint64_t> discard_;
    unsigned session_count_;
    std::size_t bound_;
    unsigned in_flight_ = 0;
    std::uint64_t discarded_ = 0;
    bool idle_ = false;
    std::uint64_t idle_base_ = 0;
    std::uint64_t idle_stride_;
    bool prepared_closed_ = false;
};

}  // namespace analysis::run
