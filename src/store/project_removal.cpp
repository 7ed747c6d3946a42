/*
 * Removes projects or their analysis by running short lists of SQL steps under the database lock,
 * then clearing the matching files. The rows go first throughout, so a failed statement ends the
 * call before a file is touched. Deleting and resetting check the project id before taking the
 * lock and let the lock go before the file work, while the full wipe holds it to the end.
 */
#include "store/project_removal.hpp"

#include <vector>

#include "store/common.hpp"
#include "store/paths.hpp"
#include "util/os_error.hpp"

namespace store {
namespace fs = std::filesystem;
namespace {

// One statement and the text that heads its error, so a failure tells which step stopped the run.
struct Step {
    const char* sql;
    const char* prefix;
};

// The deletes of a project's analysis rows, shared by deleting and by resetting a project.
constexpr Step DELETE_FRAMES{"DELETE FROM frame_results WHERE project_id = ?1", "Failed to delete frame results"};
constexpr Step DELETE_EDITS{"DELETE FROM project_edits WHERE project_id = ?1", "Failed to delete edit data"};

// Runs the steps in order with ?1 = id (when given); the first failure ends the run.
std::expected<void, std::string> run_steps(sqlite3* conn, std::initializer_list<Step> steps, const std::string* id) {
    for (const Step& step : steps) {
        auto r = run(conn, step.sql, [&](Stmt& s) {
            // The wipe statements have no ?1, so they come with a null id and nothing is bound.
            if (id) s.bind(1, std::string_view(*id));
        });
        if (!r) return std::unexpected(prefixed(step.prefix, r.error()));
    }
    return {};
}

}  // namespace

std::expected<void, std::string> delete_project(DbState& state, const app::AppPaths& paths, const std::string& id) {
    // The id is checked before a row is deleted. With an id such as "..", workspace/.. would name
    // the data directory, and the remove_all below would empty that.
    auto dir = get_project_dir(paths, id);
    if (!dir) return std::unexpected(dir.error());
    {
        auto db = state.lock();
        if (!db) return std::unexpected(db.error());
        // The project row goes last: when deleting its frames or edits fails, the project is still
        // listed and the call can be repeated.
        auto r = run_steps(
            db->conn(),
            {DELETE_FRAMES, DELETE_EDITS, {"DELETE FROM projects WHERE id = ?1", "Failed to delete project"}}, &id);
        if (!r) return r;
    }
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling link still counts as present and is
    // removed. A folder that is already gone is a success.
    const fs::file_status st = fs::symlink_status(*dir, ec);
    if (ec || !fs::exists(st)) return {};
    fs::remove_all(*dir, ec);  // a symbolic link is removed itself, never followed
    if (ec) return std::unexpected(prefixed("Failed to delete project folder", util::os_error(ec)));
    return {};
}

std::expected<void, std::string> reset_project_analysis(DbState& state, const app::AppPaths& paths,
                                                        const std::string& project_id) {
    auto dir = get_project_dir(paths, project_id);
    if (!dir) return std::unexpected(dir.error());
    {
        auto db = state.lock();
        if (!db) return std::unexpected(db.error());
        sqlite3* conn = db->conn();
        // The three statements share one transaction, so the rows are not deleted while the
        // project still shows its old results.
        if (auto begun = exec_batch(conn, "BEGIN DEFERRED"); !begun) return begun;
        auto r = run_steps(conn,
                           {DELETE_FRAMES,
                            DELETE_EDITS,
                            {"UPDATE projects SET results_json = NULL, status = 'idle', progress = 0, "
                             "updated_at = datetime('now') WHERE id = ?1",
                             "Failed to reset project"}},
                           &project_id);
        if (!r) {
            // Without the rollback the shared connection would stay inside the transaction and the
            // next BEGIN on it would fail.
            rollback(conn);
            return r;
        }
        if (auto committed = exec_batch(conn, "COMMIT"); !committed) {
            // A COMMIT can fail, for example on a busy database, and leave the transaction open,
            // so it is rolled back here too.
            rollback(conn);
            return std::unexpected(prefixed("Failed to reset project analysis", committed.error()));
        }
    }
    // The files go only after the commit, so a rolled back reset keeps them. A file that cannot be
    // removed does not change the result.
    remove_file_or_warn(*dir / "logs.json");
    remove_file_or_warn(*dir / "timing.json");
    return {};
}

std::expected<void, std::string> wipe_all_data(DbState& state, const app::AppPaths& paths) {
    auto db = state.lock();
    if (!db) return std::unexpected(db.error());
    auto r = run_steps(db->conn(),
                       {{"DELETE FROM frame_results", "Failed to clear frame_results"},
                        {"DELETE FROM project_edits", "Failed to clear project_edits"},
                        {"DELETE FROM projects", "Failed to clear projects"}},
                       nullptr);
    if (!r) return r;
    const fs::path workspace = get_workspace_dir(paths);
    std::error_code ec;
    fs::directory_iterator it(workspace, ec);
    if (ec) return {};
    // The paths are collected before the first removal, because it is unspecified whether an open
    // directory iterator notices entries deleted under it.
    std::vector<fs::path> entries;
    while (it != fs::directory_iterator()) {
        entries.push_back(it->path());
        it.increment(ec);
        if (ec) break;
    }
    for (const fs::path& entry : entries) {
        // Each entry has its own error code, so one that cannot be removed does not stop the rest.
        // The workspace folder itself stays.
        std::error_code ignored;
        fs::remove_all(entry, ignored);  // a symbolic link is removed itself, never followed
    }
    return {};
}

}  // namespace store
