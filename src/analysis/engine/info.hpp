#pragma once
// What the native engine is, without measuring anything.
#include "analysis/protocol/engine_records.hpp"
#include "analysis/provider/cache.hpp"
#include "app/app_handle.hpp"

namespace analysis {

// "{label}, {n} session" with "s" unless n is 1.
std::string cached_provider_text(const provider::ProviderChoice& choice);

// Unavailable only when the model file is missing; the cached provider comes from a valid
// "ep-cache.json". Never fails.
EngineInfo engine_info(const app::AppHandle& app);

}  // namespace analysis
