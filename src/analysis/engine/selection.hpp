#pragma once
// The stored engine-test record "engine-selection.json" in the analysis directory: the page's
// record as received, plus the member "key" it was stored under.
#include <expected>
#include <filesystem>
#include <string>

#include "analysis/protocol/engine_records.hpp"
#include "app/app_handle.hpp"
#include "app/json.hpp"

namespace analysis {

inline constexpr const char* SELECTION_FILE = "engine-selection.json";

// Two-space indentation, object keys in ascending byte order at every level, no final newline.
std::string selection_text(const json& record);

// The file's JSON value whatever its type (null when it cannot be read or parsed), and whether
// it is an object whose text member "key" equals `key`.
EngineSelection read_selection(const std::filesystem::path& file, const std::string& key);

// Refuses anything but an object ("record must be an object"); otherwise stamps "key" and
// replaces the file through a temporary file in `dir`, creating `dir` when missing.
std::expected<void, std::string> write_selection(const std::filesystem::path& dir, json record, const std::string& key);

// The two command bodies over the application's paths.
EngineSelection engine_selection_get(const app::AppHandle& app, const std::filesystem::path& file);
std::expected<void, std::string> engine_selection_set(const app::AppHandle& app, const json& record);

}  // namespace analysis
