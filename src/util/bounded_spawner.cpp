/*
 * Runs queued jobs on at most limit_ runner loops: spawn queues a job and claims a slot in
 * running_ under mu_, and each runner keeps taking jobs from the shared queue until none is left.
 */
#include "util/bounded_spawner.hpp"

namespace util {

void BoundedSpawner::spawn(TaskRuntime& runtime, std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        queue_.push_back(std::move(job));
        if (running_ >= limit_) return;
        ++running_;
    }
    try {
        runtime.spawn_blocking([this] { run_queue(); });
    } catch (...) {
        std::lock_guard<std::mutex> lock(mu_);
        --running_;
        throw;
    }
}

void BoundedSpawner::run_queue() {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Checking for empty and giving up the slot share one lock, so a concurrent spawn
            // cannot leave its job behind with a runner that is about to exit.
            if (queue_.empty()) {
                --running_;
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
        } catch (...) {}
    }
}

}  // namespace util
