/*
 * Keeps two interval texts per project in project_edits: the current one and the source it can be
 * reset to. The three writers share one helper that binds the project id and, where the SQL needs
 * it, the text. After an init with A, a save of B and a reset, the current text has gone A, B, A
 * while the source has stayed A.
 */
#include "store/edits.hpp"

#include "store/common.hpp"

namespace store {
namespace {

// A null intervals_json means the SQL has no ?2; binding that index anyway would be out of range
// for SQLite.
std::expected<void, std::string> write(DbState& state, const char* prefix, const char* sql,
                                       const std::string& project_id, const std::string* intervals_json) {
    return locked_run(state, prefix, sql, [&](Stmt& s) {
        s.bind(1, std::string_view(project_id));
        if (intervals_json) s.bind(2, std::string_view(*intervals_json));
    });
}

}  // namespace

std::expected<std::optional<EditData>, std::string> get_edit_data(DbState& state, const std::string& project_id) {
    return read_one(state, std::string("SELECT ") + EDIT_COLUMNS + " FROM project_edits WHERE project_id = ?1",
                    project_id, read_edit);
}

std::expected<void, std::string> init_edit_source(DbState& state, const std::string& project_id,
                                                  const std::string& intervals_json) {
    return write(state, "Failed to init edit source",
                 "INSERT INTO project_edits (project_id, intervals_json, source_intervals_json) "
                 "VALUES (?1, ?2, ?2) "
                 "ON CONFLICT(project_id) DO UPDATE SET "
                 "intervals_json = excluded.intervals_json, "
                 "source_intervals_json = excluded.source_intervals_json, "
                 "updated_at = datetime('now')",
                 project_id, &intervals_json);
}

// The NULL source applies to a fresh row only. The conflict branch does not name
// source_intervals_json, so an existing source survives and a later reset can still return to it.
std::expected<void, std::string> save_edit_intervals(DbState& state, const std::string& project_id,
                                                     const std::string& intervals_json) {
    return write(
        state, "Failed to save edit intervals",
        "INSERT INTO project_edits (project_id, intervals_json, source_intervals_json, created_at, updated_at) "
        "VALUES (?1, ?2, NULL, datetime('now'), datetime('now')) "
        "ON CONFLICT(project_id) DO UPDATE SET "
        "intervals_json = excluded.intervals_json, "
        "updated_at = datetime('now')",
        project_id, &intervals_json);
}

// Without the IS NOT NULL test, a project that was saved but never initialised would have its
// current intervals overwritten with NULL.
std::expected<void, std::string> reset_edit_intervals(DbState& state, const std::string& project_id) {
    return write(state, "Failed to reset edit intervals",
                 "UPDATE project_edits SET intervals_json = source_intervals_json, updated_at = datetime('now') "
                 "WHERE project_id = ?1 AND source_intervals_json IS NOT NULL",
                 project_id, nullptr);
}

}  // namespace store
