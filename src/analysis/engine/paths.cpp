/*
 * Resolves the model file and analysis directory from the application's paths, reporting failure
 * as text.
 */
#include "analysis/engine/paths.hpp"

#include "util/file_io.hpp"

namespace analysis {

std::expected<std::filesystem::path, std::string> model_path(const app::AppHandle& app) {
    std::filesystem::path model = app.paths.resource_dir / "resources" / "model" / MODEL_FILE;
    if (!util::has_metadata(model)) return std::unexpected("bundled model not found at " + model.string());
    return model;
}

std::expected<std::filesystem::path, std::string> cache_dir(const app::AppHandle& app) {
    // Joining an empty path would give the relative "analysis", which would land in the working
    // directory.
    if (app.paths.data_dir.empty()) return std::unexpected(std::string("failed to get app data dir"));
    return app.paths.data_dir / "analysis";
}

}  // namespace analysis
