#pragma once
// Removing projects, clearing a project's analysis and emptying the whole store.
#include <expected>
#include <string>

#include "app/app_paths.hpp"
#include "store/db.hpp"

namespace store {

// Deletes the project's rows, then its workspace folder with everything in it.
std::expected<void, std::string> delete_project(DbState& state, const app::AppPaths& paths, const std::string& id);

// In one transaction: drops the frame rows and the edit record and resets results, status and
// progress; then removes logs.json and timing.json. Video, play area, preview and thumbnail stay.
std::expected<void, std::string> reset_project_analysis(DbState& state, const app::AppPaths& paths,
                                                        const std::string& project_id);

// Deletes every row of the three tables and every entry of the workspace.
std::expected<void, std::string> wipe_all_data(DbState& state, const app::AppPaths& paths);

}  // namespace store
