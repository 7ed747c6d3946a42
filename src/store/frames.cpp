/*
 * Writes and reads per-frame rows in frame_results and the play area in the poi columns of
 * projects. Frames arrive either as a batch, decoded from JSON and inserted in one transaction
 * with a cached statement, or singly with the extra detections and preview columns. The batch and
 * single inserts hold the connection guard themselves for their whole length, because their steps
 * must not mix with other work on the same connection. The remaining database functions leave
 * locking to the shared helpers.
 */
#include "store/frames.hpp"

#include "store/common.hpp"

namespace store {

std::expected<void, std::string> save_frame_results(DbState& state, const std::string& project_id,
                                                    const std::vector<FrameResultRow>& rows) {
    // Returns before locking, so an empty batch succeeds even when the state is poisoned.
    if (rows.empty()) return {};
    auto db = state.lock();
    if (!db) return std::unexpected(db.error());
    sqlite3* conn = db->conn();
    if (auto begun = exec_batch(conn, "BEGIN DEFERRED"); !begun)
        return std::unexpected(prefixed("Failed to start transaction", begun.error()));
    {
        auto stmt = db->cached(FRAME_BATCH_INSERT);
        if (!stmt) {
            rollback(conn);
            return std::unexpected(stmt.error());
        }
        for (const FrameResultRow& row : rows) {
            // The explicit string_view picks the overload: a std::string would convert equally
            // well to optional<std::string>, and the call would be ambiguous.
            stmt->bind(1, std::string_view(project_id));
            stmt->bind(2, row.frame_index);
            stmt->bind(3, row.timestamp);
            // A plain int would be ambiguous between the double and int64 overloads, hence the
            // braces. The column receives 1 or 0.
            stmt->bind(4, std::int64_t{row.has_ball ? 1 : 0});
            stmt->bind(5, row.conf);
            stmt->bind(6, row.pos_x);
            stmt->bind(7, row.pos_y);
            auto r = execute(*stmt);
            // SQLite rejects new bindings on a statement that has been stepped and not reset, so
            // this must run before the next row. It also runs ahead of the error check, which
            // loses nothing because r already holds the message as its own string, and it leaves
            // the statement idle for the rollback.
            sqlite3_reset(stmt->get());
            if (!r) {
                rollback(conn);
                return std::unexpected(prefixed("Failed to save frame result", r.error()));
            }
        }
    }  // the statement goes back to the cache, reset and unbound
    // A COMMIT can fail, for instance when the database is busy, and leave the transaction open.
    // Without the rollback the next BEGIN on this shared connection would fail.
    if (auto committed = exec_batch(conn, "COMMIT"); !committed) {
        rollback(conn);
        return std::unexpected(prefixed("Failed to commit frame results", committed.error()));
    }
    return {};
}

std::expected<std::int64_t, std::string> save_frame_result(DbState& state, const std::string& project_id,
                                                           std::int64_t frame_index, double timestamp, bool has_ball,
                                                           std::optional<double> conf, std::optional<double> pos_x,
                                                           std::optional<double> pos_y,
                                                           const std::optional<std::string>& detections_json,
                                                           const std::optional<std::string>& preview_b64) {
    auto db = state.lock();
    if (!db) return std::unexpected(db.error());
    auto r = run(db->conn(),
                 "INSERT INTO frame_results (project_id, frame_index, timestamp, has_ball, conf, pos_x, pos_y, "
                 "detections_json, preview_b64) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                 [&](Stmt& s) {
                     s.bind(1, std::string_view(project_id));
                     s.bind(2, frame_index);
                     s.bind(3, timestamp);
                     s.bind(4, std::int64_t{has_ball ? 1 : 0});
                     s.bind(5, conf);
                     s.bind(6, pos_x);
                     s.bind(7, pos_y);
                     s.bind(8, detections_json);
                     s.bind(9, preview_b64);
                 });
    if (!r) return std::unexpected(prefixed("Failed to save frame result", r.error()));
    // The row id belongs to the connection, not to the statement. It is read while db still holds
    // the lock, so no other store operation can insert in between and change it.
    return sqlite3_last_insert_rowid(db->conn());
}

std::expected<std::vector<FrameResult>, std::string> get_frame_results(DbState& state, const std::string& project_id) {
    return read_all(state,
                    std::string("SELECT ") + FRAME_RESULT_COLUMNS +
                        " FROM frame_results WHERE project_id = ?1 ORDER BY frame_index ASC",
                    &project_id, read_frame_result);
}

// MAX without GROUP BY yields one row even when no frame matches, and its value is then NULL. The
// type check turns that into null, which keeps "no frames" distinct from a highest index of 0.
// Stored indexes 0, 4 and 9 give 9.
std::expected<std::optional<std::int64_t>, std::string> get_last_frame_index(DbState& state,
                                                                             const std::string& project_id) {
    return read_one(state, "SELECT MAX(frame_index) FROM frame_results WHERE project_id = ?1", project_id,
                    [](sqlite3_stmt* row) -> std::optional<std::int64_t> {
                        if (sqlite3_column_type(row, 0) != SQLITE_INTEGER) return std::nullopt;
                        return sqlite3_column_int64(row, 0);
                    });
}

// An id without a project matches no row, which SQL does not treat as a failure. The four values
// are replaced together in one statement.
std::expected<void, std::string> save_poi(DbState& state, const std::string& id, double x, double y, double width,
                                          double height) {
    return locked_run(state, "Failed to save POI",
                      "UPDATE projects SET poi_x = ?1, poi_y = ?2, poi_width = ?3, poi_height = ?4, "
                      "updated_at = datetime('now') WHERE id = ?5",
                      [&](Stmt& s) {
                          s.bind(1, x);
                          s.bind(2, y);
                          s.bind(3, width);
                          s.bind(4, height);
                          s.bind(5, std::string_view(id));
                      });
}

// The SQL filters on poi_x alone; a row where another of the four values is missing still reaches
// read_poi, which has to answer null for it.
std::expected<std::optional<PoiData>, std::string> get_poi(DbState& state, const std::string& id) {
    return read_one(state, std::string("SELECT ") + POI_COLUMNS + " FROM projects WHERE id = ?1 AND poi_x IS NOT NULL",
                    id, read_poi);
}

// Stops at the first element that does not decode and returns that error, dropping the rows
// gathered so far; the caller gets the full list or none. An empty array gives an empty list,
// which save_frame_results accepts without touching the database.
std::expected<std::vector<FrameResultRow>, std::string> decode_frame_result_rows(const json& value) {
    if (!value.is_array())
        return std::unexpected("invalid type: " + app::describe_json(value) + ", expected a sequence");
    std::vector<FrameResultRow> rows;
    rows.reserve(value.size());
    for (const json& element : value) {
        auto row = decode_frame_result_row(element);
        if (!row) return std::unexpected(row.error());
        rows.push_back(*row);
    }
    return rows;
}

}  // namespace store
