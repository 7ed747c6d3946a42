/*
 * Builds a text key from the model and the app version, so a change of version gives a different
 * key. Without a model, the platform and the compiled architecture take the place of the
 * provider's cache key.
 */
#include "analysis/selection_key.hpp"

#include <optional>

#include "analysis/paths.hpp"
#include "analysis/provider/cache.hpp"

namespace analysis {

std::string app_version(const app::AppHandle& app) { return app.version; }

std::string_view compiled_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

std::string selection_key_for(const std::expected<std::filesystem::path, std::string>& model,
                              std::string_view version) {
    // On x86-64 with version 1.2.0 this gives "no native model|linux|x86_64|app 1.2.0". The error
    // text of the model lookup is not part of the key.
    if (!model) return "no native model|linux|" + std::string(compiled_arch()) + "|app " + std::string(version);
    return provider::cache_key(*model, std::nullopt) + "|app " + std::string(version);
}

std::string selection_key(const app::AppHandle& app) { return selection_key_for(model_path(app), app_version(app)); }

}  // namespace analysis
