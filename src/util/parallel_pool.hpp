#pragma once
// A small fixed pool for data-parallel loops: parallel_for splits an index range into chunks,
// runs them on the pool's threads and the caller's, and returns when all are done. Threads sleep
// while idle (no spinning).
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace util {

class ParallelPool {
public:
    // `threads` workers besides the caller (0: the caller does everything).
    explicit ParallelPool(std::size_t threads);
    ~ParallelPool();
    ParallelPool(const ParallelPool&) = delete;
    ParallelPool& operator=(const ParallelPool&) = delete;

    // Calls body(i) for every i in [begin, end), in chunks of `chunk` indices. If body throws, the
    // first exception is rethrown here once every thread has left the loop.
    void parallel_for(std::size_t begin, std::size_t end, std::size_t chunk,
                      const std::function<void(std::size_t)>& body);

    // The process-wide pool (one worker per core beyond the first).
    static ParallelPool& shared();

private:
    void worker_main();
    void run_chunks(const std::function<void(std::size_t)>& body, std::size_t end, std::size_t chunk);

    std::mutex call_mu_;  // one loop at a time
    std::mutex mu_;
    std::condition_variable work_cv_;
    std::condition_variable done_cv_;
    std::vector<std::thread> threads_;
    bool closing_ = false;
    std::uint64_t generation_ = 0;
    std::size_t finished_ = 0;
    std::exception_ptr error_;
    const std::function<void(std::size_t)>* body_ = nullptr;
    std::size_t end_ = 0;
    std::size_t chunk_ = 1;
    std::atomic<std::size_t> next_{0};
};

}  // namespace util
