#pragma once
// Per-frame analysis results and the play area of a project.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "store/db.hpp"
#include "store/records.hpp"

namespace store {

// The batch insert, kept in the connection's statement cache.
inline constexpr const char* FRAME_BATCH_INSERT =
    "INSERT INTO frame_results (project_id, frame_index, timestamp, has_ball, conf, pos_x, pos_y) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

// Inserts the whole batch in one transaction, or none of it. An empty batch touches nothing.
std::expected<void, std::string> save_frame_results(DbState& state, const std::string& project_id,
                                                    const std::vector<FrameResultRow>& rows);

// One frame with its detections and preview; answers the new row's id.
std::expected<std::int64_t, std::string> save_frame_result(DbState& state, const std::string& project_id,
                                                           std::int64_t frame_index, double timestamp, bool has_ball,
                                                           std::optional<double> conf, std::optional<double> pos_x,
                                                           std::optional<double> pos_y,
                                                           const std::optional<std::string>& detections_json,
                                                           const std::optional<std::string>& preview_b64);

// The project's readable rows by frame index.
std::expected<std::vector<FrameResult>, std::string> get_frame_results(DbState& state, const std::string& project_id);

// The highest stored frame index; null without rows.
std::expected<std::optional<std::int64_t>, std::string> get_last_frame_index(DbState& state,
                                                                             const std::string& project_id);

std::expected<void, std::string> save_poi(DbState& state, const std::string& id, double x, double y, double width,
                                          double height);
// Null unless all four play-area values are stored.
std::expected<std::optional<PoiData>, std::string> get_poi(DbState& state, const std::string& id);

// The `rows` argument: an array of batch elements.
std::expected<std::vector<FrameResultRow>, std::string> decode_frame_result_rows(const json& value);

}  // namespace store
