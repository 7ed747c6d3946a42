#pragma once
// Helpers shared by the store commands.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/app_paths.hpp"
#include "lib/db.hpp"

namespace store {

// "{prefix}: {error}".
std::string prefixed(std::string_view prefix, std::string_view error);

// The project directory, created with any missing parents; the error is the refusal of the id
// or the operating system's description.
std::expected<std::filesystem::path, std::string> create_project_dir(const app::AppPaths& paths, std::string_view id);

// Removes one file. A missing file is fine; any other failure is logged as the warning
// "Failed to remove {path}: {error}" and otherwise ignored.
void remove_file_or_warn(const std::filesystem::path& path);

// Ends the connection's open transaction, if any; used on every failure after BEGIN.
void rollback(sqlite3* conn);

// Runs one statement with its parameters bound by `bind` for its effect; the error is SQLite's
// description (preparation included).
template <class Bind>
std::expected<void, std::string> run(sqlite3* conn, std::string_view sql, Bind&& bind) {
    auto stmt = prepare(conn, sql);
    if (!stmt) return std::unexpected(stmt.error());
    bind(*stmt);
    return execute(*stmt);
}

}  // namespace store
