#pragma once
// Choosing the execution provider and the number of concurrent sessions: the cached choice, or a
// benchmark against a CPU reference that is then cached.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/provider/cache.hpp"
#include "analysis/provider/model_runner.hpp"
#include "analysis/provider/throughput.hpp"

namespace analysis::provider {

// Held across one whole selection, a cache hit included.
extern std::mutex& BENCHMARK_LOCK;

std::vector<Provider> candidates();  // ["cpu"] on this platform

// The largest score difference over the reference's ten best queries, both read with the
// reference's logit width; NaN differences are passed over.
float output_difference(const RawOutputs& reference, const RawOutputs& candidate);

// What a benchmark works with; tests replace the pieces.
struct BenchmarkTools {
    std::vector<Provider> candidates;
    std::function<std::expected<BenchSession, std::string>(Provider)> load;
    std::function<std::expected<double, std::string>(std::vector<BenchSession>&, std::span<const float>)> throughput;
    Clock now = steady_now;
};
// Real sessions of `model` (no diagnostics) and real threads.
BenchmarkTools real_tools(const std::filesystem::path& model, const std::filesystem::path& cache_dir);

using OnStart = std::function<void()>;
using OnLog = std::function<void(std::string)>;
using OnProgress = std::function<void(std::uint32_t)>;

// (choice, from_cache). The callbacks run on the calling thread while BENCHMARK_LOCK is held:
// they must not call back into the selection.
std::expected<std::pair<ProviderChoice, bool>, std::string> choice_or_benchmark(const std::filesystem::path& model,
                                                                                const std::filesystem::path& cache_dir,
                                                                                const OnStart& on_start,
                                                                                const OnLog& log,
                                                                                const OnProgress& progress);

std::expected<std::pair<ProviderChoice, bool>, std::string> choice_or_benchmark_with(
    const BenchmarkTools& tools, const std::filesystem::path& model, const std::filesystem::path& cache_dir,
    const OnStart& on_start, const OnLog& log, const OnProgress& progress);

}  // namespace analysis::provider
