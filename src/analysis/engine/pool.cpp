/*
 * Keeps one loaded engine alive between runs and decides how many sessions an engine gets. A run
 * takes the engine out of the pool, owns it while working and can hand it back afterwards;
 * preparation fills the pool ahead of a run. Both compare the same text key to tell whether the
 * held engine fits, and both drop one that doesn't before loading another. Loading happens under
 * the pool's mutex, so a run that arrives during a preparation waits for it and, with an equal
 * key, gets the finished engine.
 */
#include "analysis/engine/pool.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include "analysis/provider/model_runner.hpp"
#include "analysis/provider/session_override.hpp"
#include "util/log.hpp"
#include "util/number_text.hpp"

namespace analysis::pool {
namespace fs = std::filesystem;

namespace {

constexpr const char* LOG_TARGET = "analysis::pool";

double seconds_since(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

std::string plural(std::uint64_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// The heap object has no matching delete, so no static destructor closes the held sessions at
// program exit and the reference stays valid for threads still running then.
Pool& POOL = *new Pool;

Loader session_loader() {
    return [](const fs::path& model, provider::Provider p, const fs::path& dir,
              bool diag) -> std::expected<engine::Session, std::string> {
        auto runner = provider::ModelRunner::load_with(model, p, dir, diag);
        if (!runner) return std::unexpected(std::move(runner.error()));
        return std::make_unique<engine::RunnerSession>(std::move(*runner));
    };
}

// A forced count is used as given, while a stored one is brought into 1 to MAX_SESSIONS, with 0
// read as 1.
SessionCount wanted_sessions(std::uint64_t sessions, provider::Provider provider, std::optional<std::uint64_t> forced) {
    SessionCount out;
    if (forced) {
        out.count = *forced;
        out.line = "[ENGINE] session count forced to " + std::to_string(*forced) + " by VELMORA_SESSIONS";
    } else {
        out.count = sessions == 0 ? 1 : std::min(sessions, provider::MAX_SESSIONS);
    }
    // This comes after the override, so it also limits a forced count: 4 forced on Webgpu gives 1,
    // and the line about the override is replaced by this one, which names the 4.
    if (provider == provider::Provider::Webgpu && out.count > 1) {
        out.line = "[ENGINE] " + std::string(provider::label(provider)) +
                   " runs one session (no concurrent sessions); " + std::to_string(out.count) + " requested";
        out.count = 1;
    }
    return out;
}

SessionCount wanted_sessions(std::uint64_t sessions, provider::Provider provider) {
    return wanted_sessions(sessions, provider, provider::session_override());
}

// The count here is the requested one, not the number of sessions that loaded, so an engine that
// came up short still matches the next equal request and isn't loaded again.
std::string engine_key(const fs::path& model, const provider::ProviderChoice& choice, std::uint64_t count) {
    return model.string() + "|" + choice.key + "|" + std::string(provider::label(choice.provider)) + "|" +
           std::to_string(count);
}

std::expected<Engine, std::string> load(const fs::path& model, const fs::path& dir,
                                        const provider::ProviderChoice& choice, std::uint64_t count, bool diagnostic,
                                        const Loader& loader) {
    const std::string label(provider::label(choice.provider));
    auto first = loader(model, choice.provider, dir, diagnostic);
    if (!first) {
        // Without a first session there is no engine at all, so the stored choice is dropped as
        // well; a later session failing leaves it in place.
        provider::forget_choice(dir);
        return std::unexpected(label + ": " + first.error());
    }
    Engine engine;
    engine.provider = choice.provider;
    engine.sessions.push_back(std::move(*first));
    // Numbering starts at 2 because the first session is already in. If the third of 4 fails, the
    // note says session 3 of 4 failed, running with 2, and the fourth isn't tried. Only the first
    // session gets the diagnostic flag.
    for (std::uint64_t i = 2; i <= count; ++i) {
        auto next = loader(model, choice.provider, dir, false);
        if (!next) {
            engine.notes.push_back("[ENGINE] session " + std::to_string(i) + " of " + std::to_string(count) +
                                   " failed to load (" + next.error() + "); running with " +
                                   std::to_string(engine.sessions.size()));
            break;
        }
        engine.sessions.push_back(std::move(*next));
    }
    engine.key = engine_key(model, choice, count);
    return engine;
}

Taken take_or_load(Pool& pool, const fs::path& model, const fs::path& dir, const provider::ProviderChoice& choice,
                   std::uint64_t count, const Loader& loader) {
    const std::string key = engine_key(model, choice, count);
    std::lock_guard<std::mutex> lock(pool.mu);
    // The engine leaves the pool before the keys are compared, so two runs can never hold the same
    // sessions, and a failed load leaves the pool empty.
    std::optional<Engine> held = std::exchange(pool.engine, std::nullopt);
    if (held && held->key == key) return Taken{std::move(*held), true, 0};
    held.reset();  // its sessions close before new ones load
    const auto started = std::chrono::steady_clock::now();
    auto loaded = load(model, dir, choice, count, false, loader);
    return Taken{std::move(loaded), false, seconds_since(started)};
}

void give_back(Pool& pool, Engine engine) {
    // Declared before the lock guard because locals are destroyed in reverse order: the mutex is
    // released first, then the old engine's sessions close without holding up other users of the
    // pool.
    std::optional<Engine> replaced;  // closed outside the lock
    std::lock_guard<std::mutex> lock(pool.mu);
    replaced = std::exchange(pool.engine, std::move(engine));
}

void prepare(Pool& pool, const fs::path& model, const fs::path& dir, const provider::ProviderChoice& choice,
             const Loader& loader, std::optional<std::uint64_t> forced) {
    const std::uint64_t count = wanted_sessions(choice.sessions, choice.provider, forced).count;
    const std::string key = engine_key(model, choice, count);
    std::lock_guard<std::mutex> lock(pool.mu);
    if (pool.engine && pool.engine->key == key) return;
    // The old engine goes before the load, so two sets of sessions aren't open at once; if the
    // load then fails, the pool stays empty and the next run loads for itself.
    pool.engine.reset();
    const auto started = std::chrono::steady_clock::now();
    auto loaded = load(model, dir, choice, count, false, loader);
    if (!loaded) {
        util::log::warn(LOG_TARGET, "[analysis] engine preparation failed: " + loaded.error());
        return;
    }
    util::log::info(LOG_TARGET, "[analysis] engine prepared: " + std::string(provider::label(choice.provider)) + ", " +
                                    std::to_string(count) + " session" + plural(count) + " in " +
                                    util::fixed_text(seconds_since(started), 1) + "s");
    pool.engine = std::move(*loaded);
}

void prepare(const fs::path& model, const fs::path& dir, const provider::ProviderChoice& choice) {
    prepare(POOL, model, dir, choice, session_loader(), provider::session_override());
}

}  // namespace analysis::pool
