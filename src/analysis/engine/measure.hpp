#pragma once
// The engine test: the provider choice (cached or benchmarked now), its throughput and the CPU
// reference scores the page compares its own engine with, with progress steps on the way.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/protocol/engine_records.hpp"
#include "analysis/provider/query_scores.hpp"
#include "analysis/provider/select.hpp"

namespace analysis {

inline constexpr std::size_t REFERENCE_QUERIES = 10;

// The pieces the engine test works with; tests replace them.
struct EngineTestTools {
    std::function<std::vector<provider::Provider>()> candidates;
    std::function<std::expected<std::pair<provider::ProviderChoice, bool>, std::string>(
        const std::filesystem::path& model, const std::filesystem::path& dir, const provider::OnStart&,
        const provider::OnLog&, const provider::OnProgress&)>
        select;
    std::function<std::expected<provider::ReferencePairs, std::string>(const std::filesystem::path& model,
                                                                       const std::filesystem::path& dir, std::size_t n)>
        reference_scores;
};

// The real selection (under the benchmark lock) and the real reference session.
EngineTestTools real_engine_test_tools();

// Inferences per second of the choice: its session-series entry for its own session count, else
// 1000 / ms of its provider's first benchmark entry; "no throughput measured for the chosen
// provider" when neither exists.
std::expected<double, std::string> choice_throughput(const provider::ProviderChoice& choice);

// Reports {done, total} with total = candidates + 5: the selection's steps, then total - 1 once
// the choice is made, then total after the reference scores. Benchmark lines go to the log only.
std::expected<NativeBenchmark, std::string> run_engine_test(const EngineTestTools& tools,
                                                            const std::filesystem::path& model,
                                                            const std::filesystem::path& dir,
                                                            const std::function<void(EngineTestProgress)>& report);

}  // namespace analysis
