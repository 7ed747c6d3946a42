#pragma once
// Process start-up pieces that need no window.
#include <filesystem>
#include <string>

namespace app {

// Writes "{text}" to standard error and ends the process with status 101.
[[noreturn]] void fatal(const std::string& text);

// Makes the data directory private to the user (0700): created so (with any missing parents)
// when missing, tightened when it exists and belongs to the user. Runs before the web view or
// the store write there; failures are left for the database to report.
void keep_data_dir_private(const std::filesystem::path& data_dir);

}  // namespace app
