#pragma once
// Process start-up pieces that need no window.
#include <expected>
#include <memory>
#include <string>

#include "app/app_paths.hpp"
#include "store/db.hpp"

namespace app {

// Writes "{text}" to standard error and ends the process with status 101.
[[noreturn]] void fatal(const std::string& text);

// The database half of the setup hook: resolves velmora.db under the data directory, opens it
// and brings its schema up to date. The error is the fatal text.
std::expected<std::shared_ptr<store::DbState>, std::string> setup_database(const AppPaths& paths);

}  // namespace app
