/*
 * Measures the joint inference rate of several sessions by running each on its own thread. Threads
 * and caller meet at a barrier, which keeps thread creation out of the timing; the caller then
 * joins the threads and only afterwards reads their errors and the clock. If a thread cannot be
 * started, the started ones are released and leave without inferring.
 */
#include "analysis/provider/throughput.hpp"

#include <atomic>
#include <barrier>
#include <exception>
#include <optional>

namespace analysis::provider {

std::thread start_plain_thread(std::function<void()> body) { return std::thread(std::move(body)); }
std::chrono::steady_clock::time_point steady_now() { return std::chrono::steady_clock::now(); }

namespace {
inline constexpr int RUNS_PER_SESSION = 10;
}

std::expected<double, std::string> throughput(std::vector<BenchSession>& sessions, std::span<const float> frame,
                                              const Clock& now, const ThreadStarter& start) {
    const std::size_t k = sessions.size();
    std::barrier<> meet(static_cast<std::ptrdiff_t>(k + 1));
    std::atomic<bool> abandon{false};
    // One slot per thread, sized up front, so the threads write without a lock and the joins make
    // their writes visible.
    std::vector<std::optional<std::string>> errors(k);
    std::vector<std::thread> threads;
    std::optional<std::string> start_error;
    // With the space reserved, push_back cannot fail on reallocation after a thread has started;
    // destroying a joinable std::thread would terminate the process.
    threads.reserve(k);

    for (std::size_t j = 0; j < k; ++j) {
        try {
            threads.push_back(start([&, j] {
                meet.arrive_and_wait();
                if (abandon.load()) return;
                // An exception leaving a thread's body would terminate the process, so it is
                // turned into an error text.
                try {
                    for (int i = 0; i < RUNS_PER_SESSION; ++i) {
                        auto out = sessions[j](frame);
                        if (!out) {
                            errors[j] = out.error();
                            return;
                        }
                    }
                } catch (...) {
                    errors[j] = "benchmark thread panicked";
                }
            }));
        } catch (const std::exception& e) {
            start_error = std::string("failed to start benchmark thread: ") + e.what();
        } catch (...) {
            start_error = "failed to start benchmark thread: unknown error";
        }
        if (start_error) {
            // The parties that will never come leave the barrier, so the started threads go on.
            abandon = true;
            // With k = 3 and a failure at j = 1, two parties drop out, leaving thread 0 and the
            // caller to complete the barrier.
            for (std::size_t missing = j; missing < k; ++missing) meet.arrive_and_drop();
            break;
        }
    }

    meet.arrive_and_wait();
    const auto t0 = now();
    for (auto& t : threads) t.join();
    if (start_error) return std::unexpected(*start_error);
    for (const auto& e : errors)
        if (e) return std::unexpected(*e);
    const double elapsed = std::chrono::duration<double>(now() - t0).count();
    // The slowest thread sets the elapsed time: three sessions done after 2 seconds give 10 * 3 /
    // 2 = 15.
    return RUNS_PER_SESSION * static_cast<double>(k) / elapsed;
}

}  // namespace analysis::provider
