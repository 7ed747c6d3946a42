#pragma once
// The export service: the kept intervals of a project become one MP4 file.
// (`export` is a C++ keyword, so the module's namespace is `exporter`.)
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/json.hpp"
#include "export/intervals.hpp"

namespace exporter {

struct ExportResult {
    std::string outputPath;
    double totalSeconds = 0;
};

json to_json(const ExportResult& r);  // {"outputPath":…,"totalSeconds":…} in that order

// Blocking; emits "export-progress" on the application handle. `selected` absent means none.
std::expected<ExportResult, std::string> run_export(const app::AppHandle& app, const std::string& project_id,
                                                    const std::string& output_path,
                                                    const std::optional<std::vector<std::size_t>>& selected);

// Finds an external program by name ("ffmpeg", "ffprobe").
using ProgramLookup = std::function<std::expected<std::filesystem::path, std::string>(const std::string&)>;

// run_export with the programs found by `lookup` instead of beside the executable.
std::expected<ExportResult, std::string> run_export_with(const app::AppHandle& app, const std::string& project_id,
                                                         const std::string& output_path,
                                                         const std::optional<std::vector<std::size_t>>& selected,
                                                         const ProgramLookup& lookup);

// Everything after the database reads and the temp folder: plans the export (selection, probe
// and the choices made from it), cuts the segments and joins them into the output.
std::expected<ExportResult, std::string> export_intervals(
    const app::AppHandle& app, const std::string& video_path, const std::vector<VideoInterval>& intervals,
    const std::optional<std::vector<std::size_t>>& selected, const std::string& output_path,
    const std::filesystem::path& ffmpeg, const std::filesystem::path& ffprobe, const std::filesystem::path& temp_dir);

// "<cache>/export" made to exist, private to the user (0700, as the cache folder), joined with a
// fresh UUID (not created; the export makes it 0700 too).
std::expected<std::filesystem::path, std::string> cache_root(const app::AppHandle& app);

// Removes what earlier exports left in "<cache>/export" (a process that was killed keeps its
// segments there) and makes the folders private. Called at start, before any export can run.
void sweep_cache(const app::AppPaths& paths);

// The join writes a file named ".velmora-XXXXXXXX.part" beside the output, then renames it.
inline constexpr const char* TEMP_OUTPUT_PREFIX = ".velmora-";
inline constexpr const char* TEMP_OUTPUT_SUFFIX = ".part";
bool is_temp_output_name(const std::string& name);

// "seg_0007.mp4" for position 7.
std::string segment_name(std::size_t position);

}  // namespace exporter
