#pragma once
// A fixed set of worker threads that runs jobs 0..n-1, each exactly once, and waits for all.
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace exporter {

// `job` must not throw (a throwing job is caught and its index simply ends). The error is the
// reason the threads could not be started; no job then runs.
std::expected<void, std::string> run_parallel(unsigned threads, std::size_t jobs,
                                              const std::function<void(std::size_t)>& job);

}  // namespace exporter
