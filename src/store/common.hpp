#pragma once
// Helpers shared by the store commands.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_paths.hpp"
#include "store/db.hpp"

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

// One statement run for its effect under the lock; a failure is "{prefix}: {description}".
template <class Bind>
std::expected<void, std::string> locked_run(DbState& state, std::string_view prefix, std::string_view sql,
                                            Bind&& bind) {
    auto db = state.lock();
    if (!db) return std::unexpected(db.error());
    if (auto r = run(db->conn(), sql, bind); !r) return std::unexpected(prefixed(prefix, r.error()));
    return {};
}

// A single-record read under the lock with ?1 = key: the first row read by `read`, or null when
// there is no row, it cannot be read or stepping fails. Only a poisoned lock or a failed
// preparation is an error (the description alone).
template <class Read>
auto read_one(DbState& state, std::string_view sql, std::string_view key, Read&& read)
    -> std::expected<decltype(read(std::declval<sqlite3_stmt*>())), std::string> {
    auto db = state.lock();
    if (!db) return std::unexpected(db.error());
    auto stmt = prepare(db->conn(), sql);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, key);
    if (stmt->step() != SQLITE_ROW) return {};
    return read(stmt->get());
}

// A list read under the lock (?1 = key when given): every row `read` can take, in the query's
// order; a failure while stepping ends the list.
template <class Read>
auto read_all(DbState& state, std::string_view sql, const std::string* key, Read&& read)
    -> std::expected<std::vector<typename decltype(read(std::declval<sqlite3_stmt*>()))::value_type>, std::string> {
    auto db = state.lock();
    if (!db) return std::unexpected(db.error());
    auto stmt = prepare(db->conn(), sql);
    if (!stmt) return std::unexpected(stmt.error());
    if (key) stmt->bind(1, std::string_view(*key));
    std::vector<typename decltype(read(std::declval<sqlite3_stmt*>()))::value_type> out;
    while (stmt->step() == SQLITE_ROW)
        if (auto item = read(stmt->get())) out.push_back(std::move(*item));
    return out;
}

}  // namespace store
