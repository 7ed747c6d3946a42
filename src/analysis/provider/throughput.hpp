#pragma once
// Inferences per second of several model sessions running at once.
#include <chrono>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "analysis/provider/model_runner.hpp"

namespace analysis::provider {

// One loaded model session, as the benchmark sees it.
using BenchSession = std::move_only_function<std::expected<RawOutputs, std::string>(std::span<const float>)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

std::thread start_plain_thread(std::function<void()> body);
std::chrono::steady_clock::time_point steady_now();

// One thread per session runs ten inferences of `frame` once all of them and the caller have met
// at a barrier; the clock starts when the caller passes it. The first failing thread in session
// order decides the error ("benchmark thread panicked" when it threw). A thread that cannot be
// started fails the measurement ("failed to start benchmark thread: {}") without leaving the
// started ones waiting.
std::expected<double, std::string> throughput(std::vector<BenchSession>& sessions, std::span<const float> frame,
                                              const Clock& now = steady_now,
                                              const ThreadStarter& start = start_plain_thread);

}  // namespace analysis::provider
