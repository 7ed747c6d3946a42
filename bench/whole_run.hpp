#pragma once
// One analysis through the application's whole-run function with its real pieces: provider
// choice, engine from the pool or a load, decoder thread, inference loop, delivery and the
// terminal event. Timed by the run's own events.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "analysis/protocol/run_request.hpp"

namespace bench {

struct WholeRun {
    double load_seconds = 0;       // start to the engine's line: provider choice and session creation
    double analysis_seconds = 0;   // the engine's line to "ended"
    std::uint64_t frames = 0;      // frames in the "results" events
    std::uint64_t inferences = 0;  // passes inferred, from the run's "[INFERENCE]" summary line
    std::uint64_t skipped = 0;     // frames skipped by idle sampling, from the same line
    std::uint64_t discarded = 0;   // passes run ahead for frames then skipped (several sessions)
};

struct ProviderChoiceMade {
    double seconds = 0;          // the benchmark's time
    std::uint64_t sessions = 1;  // the session count it chose
};

// Makes `dir` afresh, as an analysis folder, holding the provider choice for `model` that the
// first run on a device makes (the CPU benchmark), so that the runs after it find it cached.
std::expected<ProviderChoiceMade, std::string> fresh_provider_choice(const std::filesystem::path& model,
                                                                     const std::filesystem::path& dir);

// One run of `model` with `dir` as its analysis folder and `sessions` sessions, forced the way
// VELMORA_SESSIONS forces them. Fails with the terminal event's message unless the run ends
// "ended" on the CPU provider with that many sessions.
std::expected<WholeRun, std::string> whole_run(const analysis::run::RunRequest& request,
                                               const std::filesystem::path& model, const std::filesystem::path& dir,
                                               std::uint64_t sessions);

}  // namespace bench
