/*
 * Runs the engine test as a chain that stops at the first error: choose a provider, find its
 * throughput among the timings stored with the choice, then score the reference queries. The
 * outside operations arrive as callables in one struct, so the order of steps and the progress
 * counting here don't depend on real sessions. Throughput comes before scoring, so a choice
 * without a usable timing fails before that work starts.
 */
#include "analysis/engine/measure.hpp"

#include "util/log.hpp"

namespace analysis {

EngineTestTools real_engine_test_tools() {
    EngineTestTools tools;
    tools.candidates = provider::candidates;
    tools.select = provider::choice_or_benchmark;
    tools.reference_scores = provider::reference_scores;
    return tools;
}

std::expected<double, std::string> choice_throughput(const provider::ProviderChoice& choice) {
    for (const auto& entry : choice.session_benchmark)
        if (entry.sessions == choice.sessions) return entry.inferences_per_sec;
    // Only the provider's first row counts: 4 ms gives 1000 / 4 = 250 per second, and a first row
    // without a time ends the search.
    for (const auto& entry : choice.benchmark) {
        if (entry.provider != choice.provider) continue;
        if (entry.ms) return 1000.0 / *entry.ms;
        break;
    }
    return std::unexpected(std::string("no throughput measured for the chosen provider"));
}

std::expected<NativeBenchmark, std::string> run_engine_test(const EngineTestTools& tools,
                                                            const std::filesystem::path& model,
                                                            const std::filesystem::path& dir,
                                                            const std::function<void(EngineTestProgress)>& report) {
    // With 3 candidates the total is 8: the selection's own counts pass through unchanged, then
    // come 7 of 8 and 8 of 8.
    const auto total = static_cast<std::uint32_t>(tools.candidates().size() + 5);
    bool benchmarked = false;
    // `benchmarked` turns true only through the start callback, so a selection that never calls it
    // is reported as not benchmarked.
    auto selected = tools.select(
        model, dir, [&] { benchmarked = true; }, [](std::string line) { util::log::info("analysis", line); },
        [&](std::uint32_t done) {
            report({done, total});
        });
    if (!selected) return std::unexpected(selected.error());
    const provider::ProviderChoice& choice = selected->first;

    report({total - 1, total});
    auto throughput = choice_throughput(choice);
    if (!throughput) return std::unexpected(throughput.error());

    auto pairs = tools.reference_scores(model, dir, REFERENCE_QUERIES);
    if (!pairs) return std::unexpected(pairs.error());
    report({total, total});

    NativeBenchmark out;
    out.provider = std::string(provider::label(choice.provider));
    out.sessions = choice.sessions;
    out.throughput = *throughput;
    out.benchmarked = benchmarked;
    for (const auto& [query, score] : *pairs) out.reference.push_back({query, score});
    return out;
}

}  // namespace analysis
