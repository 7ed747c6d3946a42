/*
 * Tests opening the database file, the schema it ends up with, and the lock that guards its
 * connection. The usual path is open_store, then lock on the state, then statements on the guard's
 * connection; the helpers read the schema back through SQLite's own catalogue. Older, corrupt and
 * unreachable files are prepared by hand to fix the upgrade and the error texts, and the last test
 * runs the executable on a corrupt file.
 */
#include "store/db.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <vector>

#include "store/paths.hpp"
#include "support/temp_dir.hpp"

using testing_support::TempDir;

namespace {

std::vector<std::string> columns(sqlite3* conn, const std::string& table) {
    auto stmt = store::prepare(conn, "SELECT name FROM pragma_table_info(?1) ORDER BY cid");
    EXPECT_TRUE(stmt.has_value());
    stmt->bind(1, std::string_view(table));
    std::vector<std::string> out;
    // The text SQLite returns is valid only until the next step, so each name is copied into a
    // string at once.
    while (stmt->step() == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)));
    return out;
}

// Lists indexes, triggers and views too, so an unexpected one fails the comparison. Names SQLite
// reserves are left out, such as the automatic index behind a TEXT primary key.
std::vector<std::string> tables(sqlite3* conn) {
    auto stmt = store::prepare(conn,
                               "SELECT name FROM sqlite_master WHERE type IN ('table','index','trigger','view') "
                               "AND name NOT LIKE 'sqlite_%' ORDER BY name");
    std::vector<std::string> out;
    while (stmt->step() == SQLITE_ROW)
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)));
    return out;
}

// An empty string means success, which lets a test compare against "" and see SQLite's message
// when it fails.
std::string exec_error(sqlite3* conn, const char* sql) {
    auto r = store::exec_batch(conn, sql);
    return r ? "" : r.error();
}

// The order for a newly created table. An upgraded one differs, since there results_json comes
// last.
const std::vector<std::string> PROJECT_COLUMNS{
    "id",    "name",      "video_path", "video_original_name", "status",     "progress",  "poi_x",
    "poi_y", "poi_width", "poi_height", "results_json",        "created_at", "updated_at"};
const std::vector<std::string> FRAME_COLUMNS{"id",        "project_id", "frame_index", "timestamp",       "has_ball",
                                             "conf",      "pos_x",      "pos_y",       "detections_json", "preview_b64",
                                             "created_at"};
const std::vector<std::string> EDIT_COLUMNS{"project_id", "intervals_json", "source_intervals_json", "created_at",
                                            "updated_at"};

}  // namespace

TEST(OpenStore, FreshFileGetsExactlyTheThreeTablesAndReopeningChangesNothing) {
    TempDir dir;
    // The second round opens the file the first one left. The guard is declared after the state,
    // so at the end of each round the lock is released before the state goes.
    for (int round = 0; round < 2; ++round) {
        auto state = store::open_store(dir / "velmora.db");
        ASSERT_TRUE(state.has_value()) << state.error();
        auto guard = (*state)->lock();
        ASSERT_TRUE(guard.has_value());
        sqlite3* conn = guard->conn();
        EXPECT_EQ(tables(conn), (std::vector<std::string>{"frame_results", "project_edits", "projects"}));
        EXPECT_EQ(columns(conn, "projects"), PROJECT_COLUMNS);
        EXPECT_EQ(columns(conn, "frame_results"), FRAME_COLUMNS);
        EXPECT_EQ(columns(conn, "project_edits"), EDIT_COLUMNS);
    }
}

TEST(OpenStore, UpgradesAnOlderDatabaseKeepingItsRows) {
    TempDir dir;
    {
        // Built with plain SQLite calls, because open_store would already create the current
        // schema. This projects table has 12 columns, without results_json, and the other two
        // tables do not exist.
        sqlite3* conn = nullptr;
        ASSERT_EQ(sqlite3_open((dir / "velmora.db").c_str(), &conn), SQLITE_OK);
        ASSERT_EQ(exec_error(conn,
                             "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, video_path TEXT, "
                             "video_original_name TEXT, status TEXT DEFAULT 'idle', progress REAL DEFAULT 0, "
                             "poi_x REAL, poi_y REAL, poi_width REAL, poi_height REAL, "
                             "created_at TEXT DEFAULT (datetime('now')), updated_at TEXT DEFAULT (datetime('now')));"
                             "INSERT INTO projects (id, name, progress) VALUES ('p1', 'Old match', 42);"),
                  "");
        sqlite3_close(conn);
    }
    auto state = store::open_store(dir / "velmora.db");
    ASSERT_TRUE(state.has_value()) << state.error();
    auto guard = (*state)->lock();
    sqlite3* conn = guard->conn();
    auto cols = columns(conn, "projects");
    // The 12 old columns plus the added results_json.
    ASSERT_EQ(cols.size(), 13u);
    EXPECT_EQ(cols.back(), "results_json");  // appended after updated_at
    EXPECT_EQ(columns(conn, "project_edits"), EDIT_COLUMNS);
    auto stmt = store::prepare(conn, "SELECT name, progress, results_json FROM projects WHERE id = 'p1'");
    ASSERT_EQ(stmt->step(), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0)), "Old match");
    EXPECT_EQ(sqlite3_column_double(stmt->get(), 1), 42.0);
    // The row that was there before the upgrade has no value in the new column, not an empty text.
    EXPECT_EQ(sqlite3_column_type(stmt->get(), 2), SQLITE_NULL);
}

TEST(OpenStore, FileThatIsNotADatabaseFailsCreatingTables) {
    TempDir dir;
    // SQLite does not read the file's header when it opens it, so opening succeeds and the fault
    // appears with the first statement that needs the file. That is why the error speaks of
    // creating tables.
    std::ofstream(dir / "velmora.db") << std::string(4096, 'x');
    auto state = store::open_store(dir / "velmora.db");
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "Failed to create tables: file is not a database");
}

TEST(OpenStore, UnopenablePathFailsOpening) {
    TempDir dir;
    // SQLite creates a missing file but not a missing folder.
    auto state = store::open_store(dir / "missing" / "velmora.db");
    ASSERT_FALSE(state.has_value());
    EXPECT_EQ(state.error(), "Failed to open database: unable to open database file");
    // The explicit length 3 keeps the zero byte in the path; as a plain C string it would end
    // after "a" and name another file.
    auto nul = store::open_store(std::string("a\0b", 3));
    ASSERT_FALSE(nul.has_value());
    EXPECT_TRUE(nul.error().starts_with("Failed to open database: "));
}

TEST(OpenStore, ForeignKeysAreEnforcedAndDeletesCascade) {
    TempDir dir;
    auto state = store::open_store(dir / "velmora.db");
    ASSERT_TRUE(state.has_value());
    auto guard = (*state)->lock();
    sqlite3* conn = guard->conn();
    // SQLite normally leaves foreign keys unenforced, and the setting belongs to the connection,
    // so this insert fails only if open_store has switched it on.
    EXPECT_EQ(exec_error(conn, "INSERT INTO frame_results (project_id, frame_index, timestamp) VALUES ('nope', 0, 0)"),
              "FOREIGN KEY constraint failed");
    // Only the project is deleted here; the frame and edit rows must disappear through the
    // cascade.
    ASSERT_EQ(exec_error(conn,
                         "INSERT INTO projects (id, name) VALUES ('p', 'n');"
                         "INSERT INTO frame_results (project_id, frame_index, timestamp) VALUES ('p', 0, 0);"
                         "INSERT INTO project_edits (project_id, intervals_json) VALUES ('p', '[]');"
                         "DELETE FROM projects WHERE id = 'p';"),
              "");
    // Counts cannot be negative, so a sum of 0 means that both tables are empty.
    auto count =
        store::prepare(conn, "SELECT (SELECT count(*) FROM frame_results) + (SELECT count(*) FROM project_edits)");
    ASSERT_EQ(count->step(), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count->get(), 0), 0);
}

TEST(OpenStore, ExportReadsWorkOnAFreshDatabase) {
    TempDir dir;
    auto state = store::open_store(dir / "velmora.db");
    ASSERT_TRUE(state.has_value());
    auto guard = (*state)->lock();
    // Preparing a statement already resolves its tables and columns, so a missing one would fail
    // here without any row being read.
    EXPECT_TRUE(store::prepare(guard->conn(), "SELECT video_path FROM projects WHERE id = ?1").has_value());
    EXPECT_TRUE(
        store::prepare(guard->conn(), "SELECT intervals_json FROM project_edits WHERE project_id = ?1").has_value());
}

TEST(DbState, AnOperationThatThrowsPoisonsTheStateForGood) {
    TempDir dir;
    auto state = store::open_store(dir / "velmora.db");
    ASSERT_TRUE(state.has_value());
    // The exception leaves the block while the guard is held, so the guard is destroyed during
    // unwinding, and that marks the state as poisoned.
    try {
        auto guard = (*state)->lock();
        throw std::bad_alloc();
    } catch (const std::bad_alloc&) {}
    // Tried twice to show that a refused lock does not clear the mark.
    for (int i = 0; i < 2; ++i) {
        auto again = (*state)->lock();
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error(), "poisoned lock: another task failed inside");
    }
}

TEST(DbState, ExecuteRefusesAStatementThatYieldsRows) {
    TempDir dir;
    auto state = store::open_store(dir / "velmora.db");
    auto guard = (*state)->lock();
    auto stmt = store::prepare(guard->conn(), "SELECT 1");
    // The statement is valid SQL and prepares well; it is refused because running it produces a
    // row.
    auto r = store::execute(*stmt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Execute returned results - did you mean to call query?");
}

TEST(Binary, ExitsWith101OnACorruptDatabase) {
    TempDir dir;
    auto data = dir / "data" / "com.velmora.app";
    std::filesystem::create_directories(data);
    // Must lie where the executable looks for its database, under the XDG data folder given in the
    // command below.
    std::ofstream(data / "velmora.db") << std::string(4096, 'x');
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" + (dir / "data").string() +
                      "' XDG_CACHE_HOME='" + (dir / "cache").string() + "' '" + VELMORA_BINARY + "' >'" +
                      (dir / "out").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    std::ifstream in(dir / "out");
    std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A start without a display also exits with 101, so the message is what proves that the
    // corrupt database ended this one.
    EXPECT_NE(output.find("Failed to create tables: file is not a database"), std::string::npos) << output;
}
