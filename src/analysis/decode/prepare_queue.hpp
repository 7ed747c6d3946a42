#pragma once
// The preparation of sampled frames off the decoder thread: worker threads ("analysis-prep")
// convert and letterbox the grid times the decoder thread queues, several at once, while it goes
// on decoding; the finished Prepared go out on the run's channel in grid order.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "analysis/decode/held_frame.hpp"
#include "analysis/decode/prepared.hpp"
#include "analysis/model/geometry.hpp"
#include "util/channel.hpp"

namespace analysis::decode {

// One grid time to prepare from a held frame.
struct PrepareJob {
    std::uint64_t index = 0;
    double t = 0;
    bool preview = false;  // also draw the 640x640 preview
    std::shared_ptr<HeldPixels> pixels;
    std::shared_ptr<const std::vector<geometry::PassPlan>> plan;
    geometry::FrameGeometry geometry;
};

// The preparation of one job, as the workers run it (tests call it directly).
run::Prepared prepare(const PrepareJob& job);

// Workers for this machine: half the cores (a letterboxed frame costs about as much as decoding
// two), the rest being the decoder's.
std::size_t default_prepare_workers();

class PrepareQueue {
public:
    // Starts `workers` threads (at least one); throws std::system_error when none can be created.
    PrepareQueue(util::Sender<run::Prepared>& out, const std::atomic<bool>& stop,
                 std::size_t workers = default_prepare_workers());
    // Drops what was not sent yet and joins the workers.
    ~PrepareQueue();
    PrepareQueue(const PrepareQueue&) = delete;
    PrepareQueue& operator=(const PrepareQueue&) = delete;

    enum class Sent { Ok, ConsumerGone, Stopped };
    // Queues `job`, sends the finished ones at the head of the line, and waits while too many are
    // in flight (two more than there are workers). Rethrows a job's failure when its turn comes.
    Sent submit(PrepareJob job);
    // Waits for every queued job and sends it, in order.
    Sent flush();

private:
    struct Slot {
        PrepareJob job;
        std::optional<run::Prepared> result;
        std::exception_ptr error;
        bool done = false;
    };

    // Sends the head of the line once it is done; without `wait`, nothing when it is not done yet.
    std::optional<Sent> send_front(bool wait);
    void worker_main();

    util::Sender<run::Prepared>& out_;
    const std::atomic<bool>& stop_;
    std::size_t capacity_;
    std::deque<std::shared_ptr<Slot>> order_;  // grid order; the decoder thread's own

    std::mutex mu_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::deque<std::shared_ptr<Slot>> todo_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace analysis::decode
