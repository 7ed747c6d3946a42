// save_frame_results against the same inserts written as a bare SQLite loop, on the same kind of
// file (the store's schema, opened the store's way), each in one transaction.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>

#include "measures.hpp"
#include "store/db.hpp"
#include "store/frames.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;
constexpr const char* kProject = "bench-project";

// Builds the same rows on every call, so both sides insert identical data. Every third row,
// starting at 0, has no ball and leaves conf and the position unset, which exercises the NULL
// columns. Row 100, for example, has a ball with conf 0.5, x 100 and y 700 % 640 = 60.
std::vector<store::FrameResultRow> batch(std::size_t n) {
    std::vector<store::FrameResultRow> rows(n);
    for (std::size_t i = 0; i < n; ++i) {
        store::FrameResultRow& r = rows[i];
        r.frame_index = static_cast<std::int64_t>(i);
        r.timestamp = static_cast<double>(i) / 15.0;
        r.has_ball = i % 3 != 0;
        if (r.has_ball) {
            r.conf = 0.5 + static_cast<double>(i % 50) / 100.0;
            r.pos_x = static_cast<double>(i % 640);
            r.pos_y = static_cast<double>((i * 7) % 640);
        }
    }
    return rows;
}

// A fresh velmora.db with one project.
std::expected<std::unique_ptr<store::DbState>, std::string> fresh_store(const fs::path& path) {
    std::error_code ec;
    // The empty suffix is the database itself. Its side files must go too, since SQLite could take
    // a leftover journal or WAL for part of the new database. A file that does not exist is not an
    // error here.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
    auto state = store::open_store(path);
    if (!state) return std::unexpected(state.error());
    auto db = (*state)->lock();
    if (!db) return std::unexpected(db.error());
    // The inserted frame rows all carry this project id, so the project is created before either
    // side is timed.
    const std::string sql = std::string("INSERT INTO projects (id, name) VALUES ('") + kProject + "', 'bench')";
    if (auto r = store::exec_batch(db->conn(), sql.c_str()); !r) return std::unexpected(r.error());
    return state;
}

// Creating the store stays outside the clock; only the save_frame_results call is timed, and its
// error is looked at after the clock has been read.
std::expected<double, std::string> time_store(const fs::path& path, const std::vector<store::FrameResultRow>& rows) {
    auto state = fresh_store(path);
    if (!state) return std::unexpected(state.error());
    const auto start = std::chrono::steady_clock::now();
    auto r = store::save_frame_results(**state, kProject, rows);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) return std::unexpected(r.error());
    return s;
}

// The same statement, bound, stepped and reset per row between BEGIN and COMMIT, nothing else.
std::expected<double, std::string> time_bare(const fs::path& path, const std::vector<store::FrameResultRow>& rows) {
    auto state = fresh_store(path);
    if (!state) return std::unexpected(state.error());
    auto db = (*state)->lock();
    if (!db) return std::unexpected(db.error());
    sqlite3* conn = db->conn();
    // The clock starts with the store open and locked, so preparing the statement, the inserts and
    // the commit are what is timed.
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_exec(conn, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(conn, store::FRAME_BATCH_INSERT, -1, &stmt, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite3_errmsg(conn));
    for (const store::FrameResultRow& row : rows) {
        // SQLITE_STATIC tells SQLite not to copy the text, which holds because kProject is a
        // constant that outlives the statement.
        sqlite3_bind_text(stmt, 1, kProject, -1, SQLITE_STATIC);
        sqlite3_bind_int64(stmt, 2, row.frame_index);
        sqlite3_bind_double(stmt, 3, row.timestamp);
        sqlite3_bind_int64(stmt, 4, row.has_ball ? 1 : 0);
        // sqlite3_reset keeps the bindings, so an absent value has to be bound as NULL explicitly.
        // Otherwise a row without a ball would inherit the conf and position of the row before it.
        if (row.conf) sqlite3_bind_double(stmt, 5, *row.conf);
        else sqlite3_bind_null(stmt, 5);
        if (row.pos_x) sqlite3_bind_double(stmt, 6, *row.pos_x);
        else sqlite3_bind_null(stmt, 6);
        if (row.pos_y) sqlite3_bind_double(stmt, 7, *row.pos_y);
        else sqlite3_bind_null(stmt, 7);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            sqlite3_finalize(stmt);
            return std::unexpected(sqlite3_errmsg(conn));
        }
        // The statement must be reset before the next row, as SQLite refuses to bind to one that
        // has been stepped and not reset.
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    // The commit belongs to the timed part, since that is where the transaction's writes are made
    // final.
    if (sqlite3_exec(conn, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(sqlite3_errmsg(conn));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

void measure_store(const Options& options, Report& report) {
    const std::size_t n = options.smoke ? 100 : 10'000;
    const std::string name = "store: save_frame_results, " + std::to_string(n) + " rows";
    const auto rows = batch(n);
    std::error_code ec;
    fs::create_directories(options.work, ec);
    const fs::path file = options.work / "velmora.db";
    double best_store = std::numeric_limits<double>::infinity();
    double best_bare = best_store;
    // At least five rounds outside smoke mode: a repeat of 3 becomes 5, a repeat of 8 stays 8.
    const int rounds = options.smoke ? 1 : std::max(options.repeat, 5);
    for (int i = 0; i < rounds; ++i) {
        // Both sides use the same path one after the other, and each call recreates the database,
        // so neither inserts into the other's rows.
        auto a = time_bare(file, rows);
        if (!a) return report.failed(name, a.error());
        auto b = time_store(file, rows);
        if (!b) return report.failed(name, b.error());
        best_bare = std::min(best_bare, *a);
        best_store = std::min(best_store, *b);
    }
    // Compares the fastest round of each side, which need not be the same round. 30 ms against 24
    // ms gives 1.25 and meets the target; 40 ms against 25 ms gives 1.60 and does not.
    const double ratio = best_store / best_bare;
    report.add(Row{name, millis(best_store), "bare SQLite loop " + millis(best_bare), ratio, "<= 1.50", ratio <= 1.5});
}

}  // namespace bench
