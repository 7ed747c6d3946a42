#pragma once
// What the export reads from velmora.db: a project's saved edit intervals and its source video,
// each over a short-lived connection of its own (never the shared DbState), with the export's
// error texts.
#include <expected>
#include <string>

#include "app/app_paths.hpp"

namespace store {

// project_edits.intervals_json of the project, as stored.
std::expected<std::string, std::string> read_saved_intervals(const app::AppPaths& paths, const std::string& project_id);

// projects.video_path of the project, as stored.
std::expected<std::string, std::string> read_video_path(const app::AppPaths& paths, const std::string& project_id);

}  // namespace store
