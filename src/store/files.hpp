#pragma once
// The files a project keeps in its workspace folder: timing, preview, thumbnail and log.
// Reads answer null when the file is missing and never create the folder.
#include <expected>
#include <optional>
#include <string>

#include "app/app_paths.hpp"

namespace store {

// timing.json = {"elapsedSeconds":N}, N written as a floating-point number.
std::expected<void, std::string> save_timing(const app::AppPaths& paths, const std::string& project_id,
                                             double elapsed_secs);
std::expected<std::optional<double>, std::string> get_timing(const app::AppPaths& paths, const std::string& project_id);

// preview.png and thumb.jpg hold the bytes of the caller's Base64 text.
std::expected<void, std::string> save_preview(const app::AppPaths& paths, const std::string& project_id,
                                              const std::string& preview_b64);
std::expected<std::optional<std::string>, std::string> get_preview(const app::AppPaths& paths,
                                                                   const std::string& project_id);
std::expected<void, std::string> save_thumbnail(const app::AppPaths& paths, const std::string& project_id,
                                                const std::string& thumbnail_b64);
std::expected<std::optional<std::string>, std::string> get_thumbnail(const app::AppPaths& paths,
                                                                     const std::string& project_id);

// logs.json holds the caller's text unchanged.
std::expected<void, std::string> save_logs(const app::AppPaths& paths, const std::string& project_id,
                                           const std::string& logs_json);
std::expected<std::optional<std::string>, std::string> get_logs(const app::AppPaths& paths,
                                                                const std::string& project_id);

}  // namespace store
