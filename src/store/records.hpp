#pragma once
// The records the project store answers and receives, their row readers (by column position)
// and their JSON forms (declared key order, null for absent values).
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "app/json.hpp"

namespace store {

struct Project {
    std::string id;
    std::string name;
    std::optional<std::string> video_path;
    std::optional<std::string> video_original_name;
    std::string status;
    double progress = 0;
    bool has_poi = false;
    std::optional<std::string> results_json;
    std::string created_at;
    std::string updated_at;
};

struct PoiData {
    double x = 0, y = 0, width = 0, height = 0;
};

struct EditData {
    std::string project_id;
    std::optional<std::string> intervals_json;
    std::optional<std::string> source_intervals_json;
    std::string created_at;
    std::string updated_at;
};

struct FrameResult {
    std::int64_t id = 0;
    std::string project_id;
    std::int64_t frame_index = 0;
    double timestamp = 0;
    bool has_ball = false;
    std::optional<double> conf, pos_x, pos_y;
    std::optional<std::string> detections_json;
    std::optional<std::string> preview_b64;
};

// One element of a save_frame_results batch.
struct FrameResultRow {
    std::int64_t frame_index = 0;
    double timestamp = 0;
    bool has_ball = false;
    std::optional<double> conf, pos_x, pos_y;
};

// Select lists matching the readers below, column for column.
inline constexpr const char* PROJECT_COLUMNS =
    "id, name, video_path, video_original_name, status, progress, "
    "poi_x IS NOT NULL AND poi_y IS NOT NULL AND poi_width IS NOT NULL AND poi_height IS NOT NULL as has_poi, "
    "results_json, created_at, updated_at";
inline constexpr const char* POI_COLUMNS = "poi_x, poi_y, poi_width, poi_height";
inline constexpr const char* EDIT_COLUMNS = "project_id, intervals_json, source_intervals_json, created_at, updated_at";
inline constexpr const char* FRAME_RESULT_COLUMNS =
    "id, project_id, frame_index, timestamp, has_ball, conf, pos_x, pos_y, detections_json, preview_b64";

// Row readers: nullopt when a column holds a value the record cannot take.
std::optional<Project> read_project(sqlite3_stmt* row);
std::optional<PoiData> read_poi(sqlite3_stmt* row);
std::optional<EditData> read_edit(sqlite3_stmt* row);
std::optional<FrameResult> read_frame_result(sqlite3_stmt* row);

json to_json(const Project& p);
json to_json(const PoiData& p);
json to_json(const EditData& e);
json to_json(const FrameResult& f);

// Decodes one batch element: an object with camelCase keys or an array of six values.
std::expected<FrameResultRow, std::string> decode_frame_result_row(const json& value);

}  // namespace store
