/*
 * Builds the text that ties a stored engine-test record to its setup, from the model lookup's
 * result and the application version.
 */
#include "analysis/engine/selection_key.hpp"

#include <optional>

#include "analysis/engine/paths.hpp"
#include "analysis/provider/cache.hpp"
#include "analysis/provider/platform.hpp"

namespace analysis {

std::string app_version(const app::AppHandle& app) { return app.version; }

std::string_view compiled_arch() { return provider::compiled_arch(); }

std::string selection_key_for(const std::expected<std::filesystem::path, std::string>& model,
                              std::string_view version) {
    // The lookup's error text stays out of the key. Version 0.1.0 on x86_64 gives "no native
    // model|linux|x86_64|app 0.1.0", which stops matching once a model is found.
    if (!model)
        return "no native model|" + std::string(provider::PLATFORM) + "|" + std::string(compiled_arch()) + "|app " +
               std::string(version);
    return provider::cache_key(*model, std::nullopt) + "|app " + std::string(version);
}

std::string selection_key(const app::AppHandle& app) { return selection_key_for(model_path(app), app_version(app)); }

}  // namespace analysis
