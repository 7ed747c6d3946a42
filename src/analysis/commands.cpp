/*
 * Registers the page's run commands on the router and carries them out against one shared set of
 * dependencies. Starting a run enters it in the registry with a stop flag and hands the work to a
 * thread of its own, which removes the entry when it ends. Stop and recover reach that thread only
 * through the registry. Recover and prepare check their inputs first, then move the slow part to
 * the blocking pool and answer through a deferred responder. Null pointers in the dependencies
 * stand for the process-wide registry and pool.
 */
#include "analysis/commands.hpp"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "analysis/blocking_answer.hpp"
#include "analysis/engine/paths.hpp"
#include "analysis/protocol/run_request.hpp"
#include "analysis/run/journal.hpp"
#include "util/log.hpp"
#include "util/os_error.hpp"
#include "util/thread_name.hpp"

namespace analysis {
namespace {

using app::Answer;
using app::Args;
using app::Runs;
using Deps = std::shared_ptr<const RunCommandDeps>;

constexpr const char* LOG_TARGET = "analysis";

runs::Registry& registry_of(const RunCommandDeps& deps) { return deps.registry ? *deps.registry : runs::RUNS; }
pool::Pool& pool_of(const RunCommandDeps& deps) { return deps.run.pool ? *deps.run.pool : pool::POOL; }

// Removes the run's registry entry when its thread is done, whatever happened.
struct EndRun {
    // A reference, not an owner: the thread's closure holds `deps`, which keeps an injected
    // registry alive until this destructor has run.
    runs::Registry& registry;
    std::uint64_t id;
    ~EndRun() { registry.end(id); }
};

// Everything that can return early (request, channel, model, cache directory) comes before the
// insert, so those exits leave no registry entry behind.
Answer start(Args& a, const Deps& deps) {
    const app::AppHandle& app = a.app();
    run::RunRequest request = a.record<run::RunRequest>("request", run::read_run_request);
    app::ChannelPtr events = a.channel("onEvent");
    auto model = model_path(app);
    if (!model) return std::unexpected(model.error());
    auto dir = cache_dir(app);
    if (!dir) return std::unexpected(dir.error());

    runs::Registry& registry = registry_of(*deps);
    const std::uint64_t id = registry.next_id();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The entry goes in before the thread exists. Inserted afterwards, a very short run could call
    // end() first and leave an entry that nothing removes. The flag is shared by the slot and the
    // run's context, so setting it through the registry reaches the run.
    registry.insert(id, RunSlot{request.project_id, stop});
    run::RunContext context{std::move(request), *model, *dir, stop, id, std::move(events)};
    try {
        // The body travels as a std::function, which requires a copyable callable, so whatever
        // RunContext holds must stay copyable.
        deps->spawn("analysis-run-" + std::to_string(id), [deps, context = std::move(context)]() mutable {
            // Declared first and therefore destroyed last, also when run::run throws.
            EndRun end{registry_of(*deps), context.id};
            run::RunContext mine = std::move(context);  // gone before the entry is removed
            run::run(std::move(mine), deps->run);
        });
    } catch (const std::system_error& e) {
        registry.end(id);
        return std::unexpected(util::os_error(e.code()));
    } catch (const std::exception& e) {  // no thread, so nobody else will remove the entry
        registry.end(id);
        return std::unexpected(std::string(e.what()));
    }
    // The id is answered once the thread has been started, not when the run ends; analysis_stop
    // takes it back as `runId`.
    return json(id);
}

Answer stop(Args& a, const Deps& deps) {
    const std::uint64_t id = a.unsigned64("runId");
    // The registry's reply is not looked at: the page gets null whether or not the id is still
    // known, and without waiting for the run to end.
    registry_of(*deps).stop(id);
    return nullptr;
}

Answer recover(Args& a, const Deps& deps) {
    const app::AppHandle& app = a.app();
    std::string project = a.text("projectId");
    auto dir = cache_dir(app);
    if (!dir) return std::unexpected(dir.error());
    // Past this point the answer goes through the deferred responder, so failures must be reported
    // before it. The closure owns copies of what it needs because `a` belongs to the call.
    answer_from_blocking_pool(app, a.defer(), [deps, project = std::move(project), dir = *dir]() -> Answer {
        runs::Registry& registry = registry_of(*deps);
        const bool alive = registry.stop_project(project);
        if (alive) {
            // With the defaults of 10000 ms and 50 ms this is at most about 200 polls. A run that
            // outlasts the deadline does not fail the command: the journal is read anyway and the
            // log says "ended: false".
            const auto deadline = std::chrono::steady_clock::now() + deps->recover_deadline;
            bool left = registry.has_project(project);
            while (left && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(deps->recover_poll);
                left = registry.has_project(project);
            }
            util::log::info(LOG_TARGET, "[analysis] recover " + project +
                                            ": live run stopped (ended: " + (left ? "false" : "true") + ")");
        }
        json answer = json::object();
        answer["alive"] = alive;
        // Read after the wait, so what a stopping run still writes to its journal before leaving
        // the registry is included.
        std::optional<json> digest = journal::read(dir, project);
        answer["journal"] = digest ? std::move(*digest) : json(nullptr);
        return answer;
    });
    return nullptr;
}

Answer journal_clear(Args& a) {
    const app::AppHandle& app = a.app();
    const std::string project = a.text("projectId");
    auto dir = cache_dir(app);
    if (!dir) return std::unexpected(dir.error());
    std::error_code ec;
    std::filesystem::remove(journal::path(*dir, project), ec);
    // A journal that is already absent counts as cleared. Other failures are only logged, and the
    // page still gets null.
    if (ec && ec != std::errc::no_such_file_or_directory)
        util::log::warn(LOG_TARGET, "[analysis] journal removal failed: " + util::os_error(ec));
    return nullptr;
}

// analysis_prepare: preloads the engine of the cached choice into the pool.
Answer preload(Args& a, const Deps& deps) {
    const app::AppHandle& app = a.app();
    // While a run is active nothing is preloaded.
    if (registry_of(*deps).active()) return nullptr;
    auto model = model_path(app);
    if (!model) return std::unexpected(model.error());
    auto dir = cache_dir(app);
    if (!dir) return std::unexpected(dir.error());
    answer_from_blocking_pool(app, a.defer(), [deps, model = *model, dir = *dir]() -> Answer {
        auto choice = deps->cached_choice(model, dir);
        if (!choice) return nullptr;  // preloading never benchmarks
        const auto& r = deps->run;
        pool::prepare(pool_of(*deps), model, dir, *choice, r.loader,
                      r.forced_sessions ? r.forced_sessions() : std::nullopt);
        return nullptr;
    });
    return nullptr;
}

}  // namespace

RunCommandDeps real_run_command_deps() {
    RunCommandDeps deps;
    deps.run = run::real_run_deps();
    deps.cached_choice = provider::cached_choice;
    deps.spawn = [](std::string name, std::function<void()> body) {
        // If no thread can be created, the constructor throws here, in the caller, where start()
        // removes the entry. Exceptions from the body are caught inside the thread, since one
        // leaving it would end the process through std::terminate.
        std::thread([name = std::move(name), body = std::move(body)] {
            util::set_thread_name(name);
            try {
                body();
            } catch (...) {}
        }).detach();
    };
    return deps;
}

void add_analysis_commands(app::Router& router) { add_analysis_commands(router, real_run_command_deps()); }

void add_analysis_commands(app::Router& router, RunCommandDeps deps) {
    // The handlers share this one immutable object, and threads and pool jobs copy the pointer, so
    // it outlives the router if work is still going on.
    auto shared = std::make_shared<const RunCommandDeps>(std::move(deps));
    router.add({"analysis_start", Runs::Main, [shared](Args& a) { return start(a, shared); }});
    router.add({"analysis_stop", Runs::Main, [shared](Args& a) { return stop(a, shared); }});
    router.add({"analysis_recover", Runs::Task, [shared](Args& a) { return recover(a, shared); }});
    router.add({"analysis_journal_clear", Runs::Main, journal_clear});
    router.add({"analysis_prepare", Runs::Task, [shared](Args& a) { return preload(a, shared); }});
}

}  // namespace analysis
