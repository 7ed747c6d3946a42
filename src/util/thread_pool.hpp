#pragma once
// A pool of worker threads taking jobs from one queue. It starts threads on demand up to its
// maximum; every job runs inside a catch-all, so a failing job never ends the process. When no
// thread can be started and none runs, submit() throws and the job is dropped, so the caller
// knows it will never run; with threads running, the job waits for one of them.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace util {

class ThreadPool {
public:
    // Starts one thread running the given body (std::thread by default; tests pass their own).
    using Starter = std::function<std::thread(std::function<void()>)>;

    ThreadPool(std::string name, std::size_t max_threads, Starter starter = {});
    ~ThreadPool();  // finishes the queued jobs, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void submit(std::function<void()> job);

private:
    void worker_main();

    std::string name_;
    std::size_t max_threads_;
    Starter starter_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool closing_ = false;
};

}  // namespace util
