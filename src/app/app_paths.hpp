#pragma once
// Per-user directories of the application, resolved from the XDG base directories.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace app {

inline constexpr const char* IDENTIFIER = "com.velmora.app";

struct AppPaths {
    std::filesystem::path data_dir;      // database, workspace, analysis files
    std::filesystem::path cache_dir;     // export temporary folders
    std::filesystem::path resource_dir;  // bundled resources (resources/model/...)
};

// Looks up an environment variable; tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(const char*)>;
std::optional<std::string> process_env(const char* name);

// $XDG_DATA_HOME (only when set and absolute) or ~/.local/share, joined with the identifier;
// the cache directory likewise from $XDG_CACHE_HOME or ~/.cache. Fails with
// "failed to get app data dir" when no home directory can be found.
std::expected<AppPaths, std::string> resolve_app_paths(const EnvLookup& env = process_env);

// The folder holding resources/: beside the executable when installed, else the source tree.
std::filesystem::path find_resource_dir();

}  // namespace app
