#pragma once
// Summaries of a diagnostic load: the verbose log file and the "[DIAG]" lines.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/provider/verbose_log.hpp"

namespace analysis::provider {

inline constexpr const char* VERBOSE_LOG_FILE = "ort-verbose.log";

std::string_view level_name(std::uint8_t level);  // "Verbose", "Info", "Warning", "Error", "Fatal"

// One line per node-placement group ("[DIAG] header: Op×n, ...") and one per warning or worse
// outside a group ("[DIAG] ORT: text").
std::vector<std::string> placement_summary(const std::vector<OrtMessage>& messages);

// Ends the capture, writes "ort-verbose.log" in `cache_dir` and pushes the session line and the
// placement summary.
void finish_diagnostic_load(std::string_view label, const std::filesystem::path& cache_dir);

}  // namespace analysis::provider
