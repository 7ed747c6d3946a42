#pragma once
// The two places every analysis command works with: the bundled model file and the analysis
// directory.
#include <expected>
#include <filesystem>
#include <string>

#include "app/app_handle.hpp"

namespace analysis {

inline constexpr const char* MODEL_FILE = "velmora-rally.onnx";

// "resources/model/velmora-rally.onnx" under the resource directory; "bundled model not found
// at {}" with that path when its metadata cannot be read.
std::expected<std::filesystem::path, std::string> model_path(const app::AppHandle& app);

// The data directory joined with "analysis"; not created here.
std::expected<std::filesystem::path, std::string> cache_dir(const app::AppHandle& app);

}  // namespace analysis
