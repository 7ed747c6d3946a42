#pragma once
// Listing, creating and changing projects.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "app/app_paths.hpp"
#include "store/db.hpp"
#include "store/records.hpp"

namespace store {

// Every readable project, newest created_at first.
std::expected<std::vector<Project>, std::string> get_projects(DbState& state);
// Null when no readable project has the id.
std::expected<std::optional<Project>, std::string> get_project(DbState& state, const std::string& id);
// A new project with a random id and an empty workspace folder.
std::expected<Project, std::string> create_project(DbState& state, const app::AppPaths& paths, const std::string& name);

std::expected<void, std::string> update_project_name(DbState& state, const std::string& id, const std::string& name);
std::expected<void, std::string> update_project_status(DbState& state, const std::string& id, const std::string& status,
                                                       double progress);
// Also drops the project's thumbnail, which belongs to the old video.
std::expected<void, std::string> update_project_video_path(DbState& state, const app::AppPaths& paths,
                                                           const std::string& id, const std::string& video_path);
// Stores the analysis summary and marks the project completed; the progress stays.
std::expected<void, std::string> update_project_results(DbState& state, const std::string& id,
                                                        const std::string& results_json);

}  // namespace store
