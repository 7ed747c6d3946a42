/*
 * Runs one loop at a time over a fixed set of threads. parallel_for publishes the loop under mu_
 * and raises generation_, which wakes the workers; they and the caller then claim chunks from
 * next_ until the range is used up. Each worker reports through finished_, and the caller returns
 * only when all have, so the borrowed body outlives its use.
 */
#include "util/parallel_pool.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "util/thread_name.hpp"

namespace util {

ParallelPool::ParallelPool(std::size_t threads) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this] { worker_main(); });
        } catch (const std::system_error&) {
            break;  // run with the threads that did start; the caller takes chunks too
        }
    }
}

ParallelPool::~ParallelPool() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Set under mu_ so that a worker about to sleep cannot miss it.
        closing_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : threads_) t.join();
}

ParallelPool& ParallelPool::shared() {
    // Never destroyed: loops of threads still running at exit must not find it gone.
    static ParallelPool* pool = new ParallelPool([] {
        unsigned n = std::thread::hardware_concurrency();
        return n > 1 ? std::size_t(n - 1) : std::size_t(0);
    }());
    return *pool;
}

void ParallelPool::run_chunks(const std::function<void(std::size_t)>& body, std::size_t end, std::size_t chunk) {
    for (;;) {
        // Each claim is atomic, so no index runs twice. For 0 to 10 in chunks of 4, claims start
        // at 0, 4 and 8, the last cut to 8 and 9; a claim of 12 ends the thread's part.
        std::size_t start = next_.fetch_add(chunk);
        if (start >= end) return;
        std::size_t stop = std::min(end, start + chunk);
        for (std::size_t i = start; i < stop; ++i) body(i);
    }
}

void ParallelPool::worker_main() {
    set_thread_name("parallel-pool");
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
        // Comparing generations, not relying on the notification, lets a thread that starts late
        // still join: it holds 0 while generation_ is already 1.
        work_cv_.wait(lock, [&] { return closing_ || generation_ != seen; });
        if (closing_) return;
        seen = generation_;
        const auto* body = body_;
        std::size_t end = end_, chunk = chunk_;
        lock.unlock();
        try {
            run_chunks(*body, end, chunk);
        } catch (...) {
            // `lock` is released here, so taking mu_ again cannot deadlock. Other threads go on
            // claiming chunks after a failure.
            std::lock_guard<std::mutex> failed(mu_);
            if (!error_) error_ = std::current_exception();
        }
        lock.lock();
        if (++finished_ == threads_.size()) done_cv_.notify_all();
    }
}

void ParallelPool::parallel_for(std::size_t begin, std::size_t end, std::size_t chunk,
                                const std::function<void(std::size_t)>& body) {
    if (begin >= end) return;
    // Held until the loop ends, so body must not start another loop on the same pool.
    std::lock_guard<std::mutex> call(call_mu_);
    {
        std::lock_guard<std::mutex> lock(mu_);
        body_ = &body;
        end_ = end;
        chunk_ = std::max<std::size_t>(chunk, 1);
        next_.store(begin);
        finished_ = 0;
        error_ = nullptr;
        ++generation_;
    }
    work_cv_.notify_all();
    std::exception_ptr error;
    try {
        run_chunks(body, end, chunk_);
    } catch (...) {
        error = std::current_exception();
    }
    // Every worker passes through every loop, so none can still hold this one's body.
    std::unique_lock<std::mutex> lock(mu_);
    done_cv_.wait(lock, [&] { return finished_ == threads_.size(); });
    body_ = nullptr;
    // The caller's own exception wins over one stored by a worker.
    if (!error) error = error_;
    error_ = nullptr;
    lock.unlock();
    if (error) std::rethrow_exception(error);
}

}  // namespace util
