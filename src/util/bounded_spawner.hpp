#pragma once
// Runs jobs on a task runtime's blocking pool with at most `limit` of them running at once; the
// others wait in a queue, in order, and run on the threads that finish before them.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "util/task_runtime.hpp"

namespace util {

class BoundedSpawner {
public:
    explicit BoundedSpawner(std::size_t limit) : limit_(limit == 0 ? 1 : limit) {}
    BoundedSpawner(const BoundedSpawner&) = delete;
    BoundedSpawner& operator=(const BoundedSpawner&) = delete;

    // Queues the job and starts a runner on the runtime when fewer than `limit` are running.
    // Throws what the runtime throws when it cannot take the runner; the job then stays queued.
    // The spawner must outlive every job given to it.
    void spawn(TaskRuntime& runtime, std::function<void()> job);

private:
    void run_queue();

    std::size_t limit_;
    std::mutex mu_;
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
};

}  // namespace util
