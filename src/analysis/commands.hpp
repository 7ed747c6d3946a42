#pragma once
// The page's run commands: analysis_start, analysis_stop, analysis_recover,
// analysis_journal_clear and analysis_prepare.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analysis/engine/pool.hpp"
#include "analysis/provider/cache.hpp"
#include "analysis/run/registry.hpp"
#include "analysis/run/run.hpp"
#include "app/router.hpp"

namespace analysis {

// What the commands work with; tests replace the pieces.
struct RunCommandDeps {
    std::shared_ptr<runs::Registry> registry;  // null: RUNS
    run::RunDeps run;
    std::function<std::optional<provider::ProviderChoice>(const std::filesystem::path& model,
                                                          const std::filesystem::path& dir)>
        cached_choice;
    // Starts a detached thread of that name running the body; throws std::system_error when no
    // thread can be created.
    std::function<void(std::string name, std::function<void()> body)> spawn;
    std::chrono::milliseconds recover_deadline{10000};
    std::chrono::milliseconds recover_poll{50};
};
// RUNS, the real run pieces, the provider cache and real threads.
RunCommandDeps real_run_command_deps();

void add_analysis_commands(app::Router& router);
void add_analysis_commands(app::Router& router, RunCommandDeps deps);

}  // namespace analysis
