#pragma once
// The database half of the setup hook.
#include <expected>
#include <memory>
#include <string>

#include "app/app_paths.hpp"
#include "store/db.hpp"

namespace store {

// Resolves velmora.db under the data directory, opens it and brings its schema up to date. The
// error is the fatal text.
std::expected<std::shared_ptr<DbState>, std::string> setup_database(const app::AppPaths& paths);

}  // namespace store
