#pragma once
// Interleaved repetitions: each side runs once per round, so a busy moment of the machine hurts
// both alike; the fastest round of each side counts.
#include <algorithm>
#include <chrono>
#include <expected>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace bench {

using Timed = std::function<std::expected<double, std::string>()>;  // seconds, or why it failed

template <class F>
std::expected<double, std::string> wall_seconds(F&& body) {
    const auto start = std::chrono::steady_clock::now();
    if (auto r = body(); !r) return std::unexpected(r.error());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best time of each side over `rounds` rounds.
inline std::expected<std::vector<double>, std::string> best_of(int rounds, const std::vector<Timed>& sides) {
    std::vector<double> best(sides.size(), std::numeric_limits<double>::infinity());
    for (int i = 0; i < rounds; ++i)
        for (std::size_t s = 0; s < sides.size(); ++s) {
            auto t = sides[s]();
            if (!t) return std::unexpected(t.error());
            best[s] = std::min(best[s], *t);
        }
    return best;
}

}  // namespace bench
