/*
 * Fetches one text value for a project through a single shared routine, which opens the database,
 * prepares, binds, steps once and checks the value before handing it back. The two public
 * functions supply the SQL and the wording for the failures that differ between them. The
 * statement and the connection last no longer than the call.
 */
#include "store/export_inputs.hpp"

#include "store/db.hpp"
#include "store/paths.hpp"
#include "util/utf8.hpp"

namespace store {
namespace {

// query_failed and read_failed are prefixes that a detail is appended to, while no_row and
// null_value are complete messages. no_row is a std::string because one caller builds it from the
// project id.
struct QueryTexts {
    const char* sql;
    const char* column;
    const char* query_failed;  // binding or starting the query
    std::string no_row;
    const char* read_failed;
    const char* null_value;
};

// Must be declared before the statement that uses it, so that it is destroyed after it:
// sqlite3_close refuses to close a connection that still has an unfinalized statement.
struct Connection {
    sqlite3* conn = nullptr;
    ~Connection() { sqlite3_close(conn); }
};

// SQLITE_NULL has to be ruled out before the call, since the default branch would name it Text.
const char* column_type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_BLOB: return "Blob";
        default: return "Text";
    }
}

// One read of one text column of the first row, on a connection of its own.
std::expected<std::string, std::string> read_one(const app::AppPaths& paths, const std::string& project_id,
                                                 const QueryTexts& t) {
    if (paths.data_dir.empty())
        return std::unexpected(std::string("Failed to resolve app data dir: no data directory is known"));
    auto opened = open_connection(paths.data_dir / DB_FILE);
    if (!opened) return std::unexpected("Failed to open database: " + opened.error());
    Connection c{*opened};
    auto stmt = prepare(c.conn, t.sql);
    if (!stmt) return std::unexpected("Failed to prepare query: " + stmt.error());
    if (sqlite3_bind_text64(stmt->get(), 1, project_id.data(), project_id.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        return std::unexpected(t.query_failed + last_error(c.conn));
    int rc = stmt->step();
    if (rc == SQLITE_DONE) return std::unexpected(t.no_row);
    if (rc != SQLITE_ROW) return std::unexpected("Failed to read row: " + last_error(c.conn));
    int type = sqlite3_column_type(stmt->get(), 0);
    // SQL NULL gets its own message here; the type check below would otherwise report it as a
    // wrong column type.
    if (type == SQLITE_NULL) return std::unexpected(std::string(t.null_value));
    std::string where = std::string(" at index: 0, name: ") + t.column;
    // Numbers and blobs are refused rather than converted. An integer stored in video_path ends
    // the message with "Invalid column type Integer at index: 0, name: video_path".
    if (type != SQLITE_TEXT)
        return std::unexpected(t.read_failed + std::string("Invalid column type ") + column_type_name(type) + where);
    // The text is fetched before its length because fetching may convert the value and change the
    // byte count. Using SQLite's length also keeps bytes after an embedded NUL.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
    std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 0)));
    if (!util::is_valid_utf8(text)) return std::unexpected(t.read_failed + std::string("Invalid UTF-8 text") + where);
    return text;
}

}  // namespace

std::expected<std::string, std::string> read_saved_intervals(const app::AppPaths& paths,
                                                             const std::string& project_id) {
    return read_one(paths, project_id,
                    {"SELECT intervals_json FROM project_edits WHERE project_id = ?1", "intervals_json",
                     "Failed to query intervals: ", "No project_edits row for this project; nothing to export.",
                     "Failed to read intervals_json: ", "project_edits row has no intervals_json"});
}

std::expected<std::string, std::string> read_video_path(const app::AppPaths& paths, const std::string& project_id) {
    return read_one(paths, project_id,
                    {"SELECT video_path FROM projects WHERE id = ?1", "video_path",
                     "Failed to query project: ", "Project " + project_id + " not found",
                     "Failed to read video_path: ", "Project has no video_path; run the analysis first."});
}

}  // namespace store
