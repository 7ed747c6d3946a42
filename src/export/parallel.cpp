/*
 * Starts the workers behind a gate and opens it only once all of them exist, so a failed start
 * runs no job. The workers then draw indexes from one shared counter until it passes the last job.
 */
#include "export/parallel.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "util/thread_name.hpp"

namespace exporter {

std::expected<void, std::string> run_parallel(unsigned threads, std::size_t jobs,
                                              const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::mutex mu;
    std::condition_variable cv;
    bool go = false, abandon = false;

    auto worker = [&] {
        util::set_thread_name("export-worker");
        {
            std::unique_lock<std::mutex> lock(mu);
            cv.wait(lock, [&] { return go || abandon; });
            if (abandon) return;
        }
        // The atomic increment gives an index to one worker only. Each worker overshoots once: 2
        // threads and 3 jobs leave the counter at 5.
        for (std::size_t i = next++; i < jobs; i = next++) {
            try {
                job(i);
            } catch (...) {}
        }
    };

    std::vector<std::thread> pool;
    std::string failure;
    try {
        for (unsigned t = 0; t < (threads == 0 ? 1 : threads); ++t) pool.emplace_back(worker);
    } catch (const std::system_error& e) {
        // The threads already started must still be released and joined, since destroying a
        // joinable thread ends the program.
        failure = e.what();
    }
    {
        std::lock_guard<std::mutex> lock(mu);
        (failure.empty() ? go : abandon) = true;
    }
    cv.notify_all();
    for (auto& t : pool) t.join();
    if (!failure.empty()) return std::unexpected(failure);
    return {};
}

}  // namespace exporter
