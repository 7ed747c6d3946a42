#pragma once
// The project database: one SQLite connection behind a mutex with a poisoned mark, and small
// RAII helpers over the SQLite C API. Every value goes into SQL as a bound parameter.
#include <sqlite3.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace store {

inline constexpr const char* POISONED = "poisoned lock: another task failed inside";
inline constexpr const char* NO_ROWS = "Query returned no rows";
inline constexpr const char* EXECUTE_RETURNED_ROWS = "Execute returned results - did you mean to call query?";

// A prepared statement; finalized on destruction unless it belongs to the connection's cache.
class Stmt {
public:
    Stmt() = default;
    Stmt(sqlite3_stmt* stmt, bool owned) : stmt_(stmt), owned_(owned) {}
    Stmt(Stmt&& other) noexcept;
    Stmt& operator=(Stmt&& other) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    ~Stmt();

    sqlite3_stmt* get() const { return stmt_; }

    // Binding, 1-based like SQLite.
    void bind(int index, std::string_view text);
    void bind(int index, double value);
    void bind(int index, std::int64_t value);
    void bind_null(int index);
    void bind(int index, const std::optional<double>& value);
    void bind(int index, const std::optional<std::string>& value);

    // SQLITE_ROW, SQLITE_DONE, or the SQLite error code.
    int step();

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = true;
};

// SQLite's message for the connection's last error.
std::string last_error(sqlite3* conn);

// Prepares one statement; the error is SQLite's message.
std::expected<Stmt, std::string> prepare(sqlite3* conn, std::string_view sql);

// Runs a prepared statement for its effect: an error when it fails or yields a row.
std::expected<void, std::string> execute(Stmt& stmt);

// Runs a batch of statements (sqlite3_exec).
std::expected<void, std::string> exec_batch(sqlite3* conn, const char* sql);

class DbState;

// Holds the connection for one store operation. When the operation unwinds with an exception
// while the guard is alive, the state is marked poisoned for good.
class DbGuard {
public:
    DbGuard(DbState& state, std::unique_lock<std::mutex> lock);
    DbGuard(DbGuard&&) noexcept = default;
    ~DbGuard();

    sqlite3* conn() const;
    // A statement prepared once per connection and reused (reset and unbound here).
    std::expected<Stmt, std::string> cached(const std::string& sql);

private:
    DbState* state_;
    std::unique_lock<std::mutex> lock_;
    int uncaught_;
};

// The shared database connection; every store command goes through lock().
class DbState {
public:
    explicit DbState(sqlite3* conn) : conn_(conn) {}
    ~DbState();
    DbState(const DbState&) = delete;
    DbState& operator=(const DbState&) = delete;

    // Fails with POISONED once an operation has failed while holding the connection.
    std::expected<DbGuard, std::string> lock();
    bool poisoned() const;

private:
    friend class DbGuard;
    sqlite3* conn_;
    mutable std::mutex mu_;
    bool poisoned_ = false;                       // guarded by mu_
    std::map<std::string, sqlite3_stmt*> cache_;  // guarded by mu_
};

// Opens a connection the way every part of the program does: read-write, created if missing,
// URI names, no per-connection mutex, extended result codes, 5000 ms busy timeout and foreign
// keys on. The error is SQLite's message.
std::expected<sqlite3*, std::string> open_connection(const std::filesystem::path& path);

// Opens velmora.db and applies the schema: "Failed to open database: {}" or
// "Failed to create tables: {}" on failure.
std::expected<std::unique_ptr<DbState>, std::string> open_store(const std::filesystem::path& path);

// The three schema steps, run in order on every start.
extern const char* const SCHEMA_TABLES;
extern const char* const SCHEMA_MIGRATION;
extern const char* const SCHEMA_EDITS;

}  // namespace store
