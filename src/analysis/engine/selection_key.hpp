#pragma once
// The key an engine-test record is stored under: it changes with the runtime build, the
// platform, the model file (size or modification time) and the application version.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/app_handle.hpp"

namespace analysis {

// The application's version in plain dotted form ("0.1.0").
std::string app_version(const app::AppHandle& app);

// The processor architecture this program was compiled for ("x86_64", "aarch64").
std::string_view compiled_arch();

// "{provider cache key}|app {version}" for a model that was found, else
// "no native model|linux|{arch}|app {version}".
std::string selection_key_for(const std::expected<std::filesystem::path, std::string>& model, std::string_view version);

std::string selection_key(const app::AppHandle& app);

}  // namespace analysis
