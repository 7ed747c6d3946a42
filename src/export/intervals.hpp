#pragma once
// The project's saved edit intervals and source video, as the store room reads them for the
// export, and the user's selection among the intervals.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"

namespace exporter {

struct VideoInterval {
    double start = 0;  // seconds
    double end = 0;
    bool operator==(const VideoInterval&) const = default;
};

inline constexpr const char* NO_SAVED_INTERVALS = "No saved intervals for this project; nothing to export.";
inline constexpr const char* ZERO_SEGMENTS = "Selected intervals resolved to zero segments; nothing to export.";

// project_edits.intervals_json of the project, as stored.
std::expected<std::string, std::string> load_intervals_json(const app::AppHandle& app, const std::string& project_id);
// projects.video_path of the project, as stored.
std::expected<std::string, std::string> load_project_video_path(const app::AppHandle& app,
                                                                const std::string& project_id);

// A JSON array of {"start": number, "end": number} objects (other members ignored).
std::expected<std::vector<VideoInterval>, std::string> parse_intervals(std::string_view text);

// None: every interval. Otherwise the indexed intervals in the given order, repeats included.
std::expected<std::vector<VideoInterval>, std::string> select_intervals(
    const std::vector<VideoInterval>& intervals, const std::optional<std::vector<std::size_t>>& selected);

}  // namespace exporter
