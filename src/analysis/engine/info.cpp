/*
 * Describes the engine from the model file's presence and the cached provider choice, without
 * loading a session.
 */
#include "analysis/engine/info.hpp"

#include "analysis/engine/paths.hpp"

namespace analysis {

std::string cached_provider_text(const provider::ProviderChoice& choice) {
    return std::string(provider::label(choice.provider)) + ", " + std::to_string(choice.sessions) + " session" +
           (choice.sessions == 1 ? "" : "s");
}

EngineInfo engine_info(const app::AppHandle& app) {
    EngineInfo info;
    auto model = model_path(app);
    if (!model) {
        info.reason = model.error();
        return info;
    }
    info.available = true;
    // A missing directory or cached choice leaves `cached_provider` unset; the engine still counts
    // as available.
    if (auto dir = cache_dir(app))
        if (auto choice = provider::cached_choice(*model, *dir)) info.cached_provider = cached_provider_text(*choice);
    return info;
}

}  // namespace analysis
