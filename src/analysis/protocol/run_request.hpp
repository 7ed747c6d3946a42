#pragma once
// The request of a native analysis run, read from the page's JSON (an object, or an array of the
// fields in declared order) and checked for values that would make a run misbehave.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "analysis/model/geometry.hpp"
#include "app/json.hpp"

namespace analysis::run {

struct RunRequest {
    std::string video_path;
    double start_time = 0;
    std::uint64_t start_frame = 0;
    double target_fps = 15;
    double duration_sec = 0;
    std::optional<std::vector<geometry::Point>> area_polygon;
    bool draw_preview = false;
    bool crop_only_with_roi = false;
    bool idle_sampling = false;
    double idle_window_sec = 0;
    double idle_stride = 1;
    bool idle_ignore_static = false;
    double idle_keep_alive_sec = 0;
    double idle_hit_min_conf = 0;
    std::optional<std::string> title;
    std::optional<std::uint64_t> total_frames;
    std::optional<std::string> project_id;
};

// The request, or the reader's error text ("missing field `videoPath`", "invalid type: ...").
std::expected<RunRequest, std::string> read_run_request(const json& value);

}  // namespace analysis::run
