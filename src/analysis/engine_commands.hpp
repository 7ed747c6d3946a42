#pragma once
// The page's engine commands: analysis_benchmark, analysis_engine_info,
// analysis_engine_selection_get and analysis_engine_selection_set.
#include "analysis/engine/measure.hpp"
#include "app/router.hpp"

namespace analysis {

inline constexpr const char* ENGINE_TEST_PROGRESS = "engine-test-progress";

void add_engine_commands(app::Router& router);
// The same over the given engine-test pieces.
void add_engine_commands(app::Router& router, EngineTestTools tools);

}  // namespace analysis
