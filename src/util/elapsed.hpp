#pragma once
// Milliseconds between two instants of the monotonic clock, as (whole seconds + nanoseconds / 1e9)
// x 1000.
#include <chrono>
#include <cstdint>

namespace util {

inline double elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    if (ns < 0) ns = 0;
    double secs = static_cast<double>(ns / 1'000'000'000);
    double nanos = static_cast<double>(ns % 1'000'000'000);
    return (secs + nanos / 1e9) * 1000.0;
}

}  // namespace util
