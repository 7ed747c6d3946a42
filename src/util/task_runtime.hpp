#pragma once
// The asynchronous task runtime: a fixed pool of workers for asynchronous commands and an
// elastic pool of blocking threads for long work.
#include <functional>
#include <memory>

#include "util/thread_pool.hpp"

namespace util {

class TaskRuntime {
public:
    virtual ~TaskRuntime() = default;
    virtual void spawn(std::function<void()> task) = 0;
    virtual void spawn_blocking(std::function<void()> job) = 0;
};

class ThreadedRuntime final : public TaskRuntime {
public:
    ThreadedRuntime();
    void spawn(std::function<void()> task) override { workers_.submit(std::move(task)); }
    void spawn_blocking(std::function<void()> job) override { blocking_.submit(std::move(job)); }

private:
    // Declared so that the blocking pool, which worker tasks feed, is destroyed last.
    ThreadPool blocking_;
    ThreadPool workers_;
};

}  // namespace util
