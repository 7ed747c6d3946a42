#pragma once
// The prepared-engine pool: one loaded engine (the model's sessions on one provider) kept between
// runs so the next run with the same model, provider choice and session count starts without
// loading; and the number of concurrent sessions a run uses.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/engine/session.hpp"
#include "analysis/provider/cache.hpp"
#include "analysis/provider/provider.hpp"

namespace analysis::pool {

struct Engine {
    std::string key;                        // "{model}|{choice key}|{provider label}|{requested count}"
    std::vector<engine::Session> sessions;  // 1 up to the requested count, first loaded first
    std::vector<std::string> notes;         // load notes, sent again by every run that uses the engine
    provider::Provider provider = provider::Provider::Cpu;
};

// Loads one session of `model` on `provider`; `diag` asks for a diagnostic load.
using Loader = std::function<std::expected<engine::Session, std::string>(
    const std::filesystem::path& model, provider::Provider provider, const std::filesystem::path& dir, bool diag)>;
// ModelRunner::load_with behind the session interface.
Loader session_loader();

// At most one engine. The mutex is held through a whole load, and no other lock is taken with it.
struct Pool {
    std::mutex mu;
    std::optional<Engine> engine;
};
extern Pool& POOL;  // process-wide, never destroyed

struct SessionCount {
    std::uint64_t count = 1;
    std::optional<std::string> line;  // why the count is what it is, when that needs saying
};

// The count for a cached choice of `sessions` on `provider`, with `forced` the session override.
SessionCount wanted_sessions(std::uint64_t sessions, provider::Provider provider, std::optional<std::uint64_t> forced);
// The same with the override read from VELMORA_SESSIONS.
SessionCount wanted_sessions(std::uint64_t sessions, provider::Provider provider);

std::string engine_key(const std::filesystem::path& model, const provider::ProviderChoice& choice, std::uint64_t count);

// Loads up to `count` sessions. The first failing forgets the cached choice and answers
// "{label}: {error}"; a later one ends the loading with a note.
std::expected<Engine, std::string> load(const std::filesystem::path& model, const std::filesystem::path& dir,
                                        const provider::ProviderChoice& choice, std::uint64_t count, bool diagnostic,
                                        const Loader& loader = session_loader());

// A run's engine: the pooled one when its key matches (reused), else a fresh load made while
// the pool's lock is held. The pool is empty afterwards either way.
struct Taken {
    std::expected<Engine, std::string> engine;
    bool reused = false;
    double load_secs = 0;  // of the load, when one was made
};
Taken take_or_load(Pool& pool, const std::filesystem::path& model, const std::filesystem::path& dir,
                   const provider::ProviderChoice& choice, std::uint64_t count, const Loader& loader);

// Puts the engine into the pool, replacing whatever it holds.
void give_back(Pool& pool, Engine engine);

// Leaves an engine for `choice` in the pool unless one with the same key is there already.
// Failures are only logged.
void prepare(Pool& pool, const std::filesystem::path& model, const std::filesystem::path& dir,
             const provider::ProviderChoice& choice, const Loader& loader, std::optional<std::uint64_t> forced);
// The same on POOL with real sessions and VELMORA_SESSIONS.
void prepare(const std::filesystem::path& model, const std::filesystem::path& dir,
             const provider::ProviderChoice& choice);

}  // namespace analysis::pool
