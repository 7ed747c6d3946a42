#include "analysis/decode/prepare_queue.hpp"

#include <algorithm>
#include <system_error>

#include "util/parallel_pool.hpp"
#include "util/thread_name.hpp"

namespace analysis::decode {
namespace {

constexpr int kPreviewSize = 640;

}  // namespace

run::Prepared prepare(const PrepareJob& job) {
    // Each worker letterboxes on its own thread: the parallelism is across frames.
    thread_local util::ParallelPool serial(0);
    const preprocess::FrameView view = job.pixels->view();
    run::Prepared p;
    p.index = job.index;
    p.t = job.t;
    p.passes = preprocess::prepare_passes(*job.plan, view, &serial);
    if (job.preview) p.preview = preprocess::preview_raster(view, kPreviewSize);
    p.geometry = job.geometry;
    return p;
}

std::size_t default_prepare_workers() {
    // hardware_concurrency() may answer 0 when unknown. 12 cores give 6 workers, 32 give 8, and
    // one core still gives 1.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(cores / 2, 1, 8);
}

PrepareQueue::PrepareQueue(util::Sender<run::Prepared>& out, const std::atomic<bool>& stop, std::size_t workers)
    : out_(out), stop_(stop), capacity_(std::max<std::size_t>(workers, 1) + 2) {
    workers = std::max<std::size_t>(workers, 1);
    try {
        for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { worker_main(); });
    } catch (const std::system_error&) {
        if (threads_.empty()) throw;  // with some workers running the queue still works
    }
}

PrepareQueue::~PrepareQueue() {
    {
        const std::lock_guard lock(mu_);
        // Set under the lock so that no worker can miss it between testing its condition and going
        // to sleep. A job already running is finished before the join returns.
        closing_ = true;
        todo_.clear();
    }
    work_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
}

PrepareQueue::Sent PrepareQueue::submit(PrepareJob job) {
    auto slot = std::make_shared<Slot>();
    slot->job = std::move(job);
    order_.push_back(slot);
    {
        const std::lock_guard lock(mu_);
        todo_.push_back(std::move(slot));
    }
    work_cv_.notify_one();
    while (!order_.empty()) {
        // With 4 workers the capacity is 6: a seventh unsent job makes this wait for the head,
        // while with six or fewer it sends only what is done.
        const std::optional<Sent> sent = send_front(order_.size() > capacity_);
        if (!sent) break;  // the head is not done and there is room in flight
        if (*sent != Sent::Ok) return *sent;
    }
    return Sent::Ok;
}

PrepareQueue::Sent PrepareQueue::flush() {
    while (!order_.empty()) {
        const Sent sent = *send_front(true);
        if (sent != Sent::Ok) return sent;
    }
    return Sent::Ok;
}

std::optional<PrepareQueue::Sent> PrepareQueue::send_front(bool wait) {
    const std::shared_ptr<Slot> head = order_.front();
    {
        std::unique_lock lock(mu_);
        if (!wait && !head->done) return std::nullopt;
        done_cv_.wait(lock, [&] { return head->done; });
    }
    // Removed before the checks below, so a failed or unsent job is not met again by the next
    // call.
    order_.pop_front();
    if (head->error) std::rethrow_exception(head->error);
    if (stop_.load(std::memory_order_relaxed)) return Sent::Stopped;
    if (!out_.send(std::move(*head->result))) return Sent::ConsumerGone;
    return Sent::Ok;
}

void PrepareQueue::worker_main() {
    util::set_thread_name("analysis-prep");
    for (;;) {
        std::shared_ptr<Slot> slot;
        {
            std::unique_lock lock(mu_);
            work_cv_.wait(lock, [&] { return closing_ || !todo_.empty(); });
            // Closing wins over queued work, so a worker leaves without taking another job.
            if (closing_) return;
            slot = std::move(todo_.front());
            todo_.pop_front();
        }
        std::optional<run::Prepared> result;
        std::exception_ptr error;
        try {
            result = prepare(slot->job);
        } catch (...) {
            // Kept for the submitting thread; an exception escaping a worker would terminate the
            // process.
            error = std::current_exception();
        }
        slot->job.pixels.reset();  // the picture can go before its turn to be sent comes
        {
            const std::lock_guard lock(mu_);
            // Published together with `done` under the lock; send_front() reads them unlocked once
            // it has seen `done`, as the worker no longer touches them.
            slot->result = std::move(result);
            slot->error = error;
            slot->done = true;
        }
        done_cv_.notify_all();
    }
}

}  // namespace analysis::decode
