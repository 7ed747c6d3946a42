#pragma once
// Where the store keeps its files under the application data directory.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/app_paths.hpp"

namespace store {

inline constexpr const char* DB_FILE = "velmora.db";

// The data directory (created with its parents, failure ignored) joined with "velmora.db".
std::filesystem::path get_db_path(const app::AppPaths& paths);

// data_dir/workspace, created with its parents on every call (failure ignored).
std::filesystem::path get_workspace_dir(const app::AppPaths& paths);

// True when the id is one plain path component: not empty, no '/' or NUL, not "." or "..".
bool is_plain_component(std::string_view id);

// workspace/<id>, refusing an id that is not one plain path component.
std::expected<std::filesystem::path, std::string> get_project_dir(const app::AppPaths& paths, std::string_view id);

}  // namespace store
