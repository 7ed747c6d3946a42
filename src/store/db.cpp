/*
 * Wraps SQLite for the store: opening the file with its schema, preparing and running statements,
 * and sharing one connection between threads. open_store hands the connection to a DbState, whose
 * lock gives out a DbGuard; the connection and the cached statements are used while that guard
 * lives. Stmt either owns its statement or borrows one from the cache, and its destructor acts
 * accordingly. Failures travel as SQLite's message text in std::expected.
 */
#include "store/db.hpp"

#include <exception>

namespace store {

// IF NOT EXISTS leaves a table that is already there untouched, so a column added here reaches new
// databases only; existing ones need an ALTER as in SCHEMA_MIGRATION. Nothing makes project_id and
// frame_index unique together, so the schema accepts two rows for one frame.
const char* const SCHEMA_TABLES = R"sql(
CREATE TABLE IF NOT EXISTS projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    video_path TEXT,
    video_original_name TEXT,
    status TEXT DEFAULT 'idle',
    progress REAL DEFAULT 0,
    poi_x REAL,
    poi_y REAL,
    poi_width REAL,
    poi_height REAL,
    results_json TEXT,
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS frame_results (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    project_id TEXT NOT NULL,
    frame_index INTEGER NOT NULL,
    timestamp REAL NOT NULL,
    has_ball INTEGER DEFAULT 0,
    conf REAL,
    pos_x REAL,
    pos_y REAL,
    detections_json TEXT,
    preview_b64 TEXT,
    created_at TEXT DEFAULT (datetime('now')),
    FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE
);
)sql";

// Serves databases whose projects table was created without results_json; a table created by
// SCHEMA_TABLES has it already.
const char* const SCHEMA_MIGRATION = "ALTER TABLE projects ADD COLUMN results_json TEXT;";

// With project_id as the primary key, a project has at most one edit row, which goes when the
// project is deleted.
const char* const SCHEMA_EDITS = R"sql(
CREATE TABLE IF NOT EXISTS project_edits (
    project_id TEXT PRIMARY KEY,
    intervals_json TEXT,
    source_intervals_json TEXT,
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now')),
    FOREIGN KEY (project_id) REFERENCES projects(id) ON DELETE CASCADE
);
)sql";

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept : stmt_(other.stmt_), owned_(other.owned_) { other.stmt_ = nullptr; }

Stmt& Stmt::operator=(Stmt&& other) noexcept {
    // Without this check, self-assignment would finalize the very statement it is meant to keep.
    if (this != &other) {
        if (stmt_ && owned_) sqlite3_finalize(stmt_);
        stmt_ = other.stmt_;
        owned_ = other.owned_;
        other.stmt_ = nullptr;
    }
    return *this;
}

Stmt::~Stmt() {
    if (!stmt_) return;
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        // A borrowed statement stays in the cache, so it is rewound for its next user. The reset
        // alone would keep the old parameters, hence the separate clearing.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void Stmt::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may end before step. A
    // view whose data pointer is null binds NULL, not an empty text.
    sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}
void Stmt::bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
void Stmt::bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
void Stmt::bind_null(int index) { sqlite3_bind_null(stmt_, index); }
void Stmt::bind(int index, const std::optional<double>& value) {
    if (value) bind(index, *value);
    else bind_null(index);
}
void Stmt::bind(int index, const std::optional<std::string>& value) {
    if (value) bind(index, std::string_view(*value));
    else bind_null(index);
}

int Stmt::step() { return sqlite3_step(stmt_); }

std::string last_error(sqlite3* conn) { return sqlite3_errmsg(conn); }

std::expected<Stmt, std::string> prepare(sqlite3* conn, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    // The length is passed because a string_view need not end in a NUL. Only the first statement
    // in the text is compiled; use exec_batch for several.
    if (sqlite3_prepare_v2(conn, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
        std::string err = last_error(conn);
        sqlite3_finalize(stmt);
        return std::unexpected(err);
    }
    return Stmt(stmt, true);
}

// Expects a statement that yields no rows. An UPDATE that matches nothing still ends in
// SQLITE_DONE and succeeds, while a SELECT that finds a row is an error.
std::expected<void, std::string> execute(Stmt& stmt) {
    int rc = stmt.step();
    if (rc == SQLITE_DONE) return {};
    if (rc == SQLITE_ROW) return std::unexpected(std::string(EXECUTE_RETURNED_ROWS));
    return std::unexpected(last_error(sqlite3_db_handle(stmt.get())));
}

// Runs the statements in turn and stops at the first failure; outside a transaction, those before
// it stay in effect.
std::expected<void, std::string> exec_batch(sqlite3* conn, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(conn, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string text = err ? err : last_error(conn);
        sqlite3_free(err);
        return std::unexpected(text);
    }
    return {};
}

// ---- DbGuard / DbState ----

DbGuard::DbGuard(DbState& state, std::unique_lock<std::mutex> lock)
    : state_(&state), lock_(std::move(lock)), uncaught_(std::uncaught_exceptions()) {}

DbGuard::~DbGuard() {
    // More exceptions in flight than at construction means the guard is being unwound: 0 then and
    // 1 now poisons the state, while an ordinary error return does not. A moved-from guard no
    // longer owns the lock and is skipped. The mutex is still held here, as lock_ is released
    // after this body.
    if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_) state_->poisoned_ = true;
}

sqlite3* DbGuard::conn() const { return state_->conn_; }

// The Stmt returned borrows the cache entry, so it must end before the guard does, and two live
// ones for the same SQL would share one cursor and its bindings.
std::expected<Stmt, std::string> DbGuard::cached(const std::string& sql) {
    auto it = state_->cache_.find(sql);
    if (it == state_->cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(state_->conn_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &stmt, nullptr) != SQLITE_OK) {
            std::string err = last_error(state_->conn_);
            sqlite3_finalize(stmt);
            return std::unexpected(err);
        }
        it = state_->cache_.emplace(sql, stmt).first;
    }
    return Stmt(it->second, false);
}

DbState::~DbState() {
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while any is left and would
    // leave the connection open.
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close(conn_);
}

// Waits for the mutex, which is not recursive, so a thread that holds a guard must not call this
// again. Once poisoned, every later call fails.
std::expected<DbGuard, std::string> DbState::lock() {
    std::unique_lock<std::mutex> lock(mu_);
    if (poisoned_) return std::unexpected(std::string(POISONED));
    return DbGuard(*this, std::move(lock));
}

bool DbState::poisoned() const {
    std::lock_guard<std::mutex> lock(mu_);
    return poisoned_;
}

// ---- opening ----

std::expected<sqlite3*, std::string> open_connection(const std::filesystem::path& path) {
    const std::string& name = path.native();
    // c_str would end at the NUL and a different, shorter path would be opened.
    if (name.find('\0') != std::string::npos) return std::unexpected(std::string("path contains a NUL byte"));
    sqlite3* conn = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so callers must take turns;
    // DbState's mutex sees to that. With URI, a name starting with "file:" is read as a URI.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(name.c_str(), &conn, flags, nullptr) != SQLITE_OK) {
        std::string err = conn ? last_error(conn) : "out of memory";
        // A failed open usually still yields a handle, which has to be closed; closing null does
        // nothing.
        sqlite3_close(conn);
        return std::unexpected(err);
    }
    sqlite3_extended_result_codes(conn, 1);
    // Waits up to 5000 ms for another connection's lock before reporting busy.
    sqlite3_busy_timeout(conn, 5000);
    // SQLite keeps this setting per connection, and the ON DELETE CASCADE clauses have no effect
    // without it.
    if (auto fk = exec_batch(conn, "PRAGMA foreign_keys = ON;"); !fk) {
        sqlite3_close(conn);
        return std::unexpected(fk.error());
    }
    return conn;
}

std::expected<std::unique_ptr<DbState>, std::string> open_store(const std::filesystem::path& path) {
    auto conn = open_connection(path);
    if (!conn) return std::unexpected("Failed to open database: " + conn.error());
    // From here the state owns the connection, so the early return below closes it.
    auto state = std::make_unique<DbState>(*conn);
    if (auto r = exec_batch(*conn, SCHEMA_TABLES); !r) return std::unexpected("Failed to create tables: " + r.error());
    (void)exec_batch(*conn, SCHEMA_MIGRATION);  // fails whenever the column exists already
    (void)exec_batch(*conn, SCHEMA_EDITS);      // a failure shows later in the edit commands
    return state;
}

}  // namespace store
