/*
 * Runs queued jobs on threads that are started as demand grows. submit() queues a job and may
 * start a thread; the threads loop in worker_main(), and the destructor lets them drain the queue
 * before it joins them. The queue and the idle count are shared under mu_.
 */
#include "util/thread_pool.hpp"

#include <pthread.h>

namespace util {

ThreadPool::ThreadPool(std::string name, std::size_t max_threads, Starter starter)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads), starter_(std::move(starter)) {
    if (!starter_) starter_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        closing_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::submit(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mu_);
    jobs_.push_back(std::move(job));
    // A notified thread counts as idle until it has the lock again, so idle_ is compared with the
    // queue length: 1 idle thread and 2 queued jobs start another thread.
    if (idle_ < jobs_.size() && threads_.size() < max_threads_) {
        try {
            threads_.reserve(threads_.size() + 1);  // so that a started thread always finds its place
            threads_.push_back(starter_([this] { worker_main(); }));
            pthread_setname_np(threads_.back().native_handle(), name_.substr(0, 15).c_str());
        } catch (...) {
            if (threads_.empty()) {
                // The lock has been held since push_back, so the last job is still this one.
                jobs_.pop_back();  // nothing would ever run it
                throw;
            }
        }
    }
    cv_.notify_one();
}

void ThreadPool::worker_main() {
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;  // closing and drained
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // Jobs run unlocked, so they can run in parallel and may call submit() themselves.
        lock.unlock();
        try {
            job();
        } catch (...) {}
        lock.lock();
    }
}

}  // namespace util
