/*
 * Binds the engine functions to the router's commands. The benchmark and the selection read check
 * their paths first, then hand the work to the blocking pool with a deferred answer; engine info
 * and the selection write answer directly. Errors travel back as the answer's text.
 */
#include "analysis/engine_commands.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "analysis/blocking_answer.hpp"
#include "analysis/engine/info.hpp"
#include "analysis/engine/paths.hpp"
#include "analysis/engine/selection.hpp"

namespace analysis {
namespace {

using app::Answer;
using app::Args;
using app::Runs;

// Being noexcept, it must catch here: an exception that escaped would terminate the process, and a
// lost progress event should not end the test.
void emit_progress(const app::AppHandle& app, EngineTestProgress progress) noexcept {
    try {
        app.emit(ENGINE_TEST_PROGRESS, to_json(progress));
    } catch (...) {
        // A progress event that cannot go is dropped.
    }
}

Answer benchmark(Args& a, const std::shared_ptr<const EngineTestTools>& tools) {
    const app::AppHandle& app = a.app();
    EngineInfo info = engine_info(app);
    if (!info.available) return std::unexpected(info.reason.value_or("native engine unavailable"));
    auto model = model_path(app);
    if (!model) return std::unexpected(model.error());
    auto dir = cache_dir(app);
    if (!dir) return std::unexpected(dir.error());
    // The job can outlive this call, so it holds its own paths and a share of the tools. The
    // handle is captured by reference and must outlive the job.
    answer_from_blocking_pool(app, a.defer(), [&app, tools, model = *model, dir = *dir]() -> Answer {
        auto result = run_engine_test(*tools, model, dir, [&app](EngineTestProgress p) { emit_progress(app, p); });
        if (!result) return std::unexpected(result.error());
        return to_json(*result);
    });
    // The result travels through the deferred answer, not through this null.
    return nullptr;
}

Answer selection_get(Args& a) {
    const app::AppHandle& app = a.app();
    auto dir = cache_dir(app);
    if (!dir) return std::unexpected(dir.error());
    // The key is computed inside the job, which keeps its model file lookup on the blocking pool
    // too.
    answer_from_blocking_pool(app, a.defer(), [&app, file = *dir / SELECTION_FILE]() -> Answer {
        return to_json(engine_selection_get(app, file));
    });
    return nullptr;
}

Answer selection_set(Args& a) {
    const app::AppHandle& app = a.app();
    // Accepts any JSON value, leaving the object check and its message to engine_selection_set.
    json record = a.record<json>("record", [](const json& v) -> std::expected<json, std::string> { return v; });
    auto written = engine_selection_set(app, record);
    if (!written) return std::unexpected(written.error());
    return nullptr;
}

}  // namespace

void add_engine_commands(app::Router& router) { add_engine_commands(router, real_engine_test_tools()); }

void add_engine_commands(app::Router& router, EngineTestTools tools) {
    // One constant copy serves the handler and its jobs.
    auto shared = std::make_shared<const EngineTestTools>(std::move(tools));
    router.add({"analysis_benchmark", Runs::Task, [shared](Args& a) { return benchmark(a, shared); }});
    router.add({"analysis_engine_info", Runs::Main, [](Args& a) -> Answer { return to_json(engine_info(a.app())); }});
    router.add({"analysis_engine_selection_get", Runs::Task, selection_get});
    router.add({"analysis_engine_selection_set", Runs::Main, selection_set});
}

}  // namespace analysis
