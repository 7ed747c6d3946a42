#pragma once
// The export service: the kept intervals of a project become one MP4 file.
// (`export` is a C++ keyword, so the module's namespace is `exporter`.)
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/json.hpp"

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

}  // namespace exporter
