/*
 * Creates, reads and updates rows of the projects table through the shared statement helpers. Both
 * queries are built from PROJECT_COLUMNS because read_project takes its values by column position.
 * The updates bind their values as parameters and stamp updated_at in the same statement. An
 * update for an unknown id changes no row, which SQLite does not treat as an error. Creating a
 * project and changing its video also touch the workspace folder.
 */
#include "store/projects.hpp"

#include "store/common.hpp"
#include "store/paths.hpp"
#include "util/uuid.hpp"

namespace store {
namespace {

// PROJECT_COLUMNS is a compile-time constant, so building these strings at start-up does not
// depend on the order in which source files are initialized.
const std::string SINGLE_QUERY = std::string("SELECT ") + PROJECT_COLUMNS + " FROM projects WHERE id = ?1";
const std::string LIST_QUERY = std::string("SELECT ") + PROJECT_COLUMNS + " FROM projects ORDER BY created_at DESC";

}  // namespace

std::expected<std::vector<Project>, std::string> get_projects(DbState& state) {
    return read_all(state, LIST_QUERY, nullptr, read_project);
}

std::expected<std::optional<Project>, std::string> get_project(DbState& state, const std::string& id) {
    return read_one(state, SINGLE_QUERY, id, read_project);
}

std::expected<Project, std::string> create_project(DbState& state, const app::AppPaths& paths,
                                                   const std::string& name) {
    const std::string id = util::random_uuid();
    // The folder comes before the row, so a folder that cannot be made leaves no project in the
    // table.
    if (auto dir = create_project_dir(paths, id); !dir)
        return std::unexpected(prefixed("Failed to create project folder", dir.error()));

    auto db = state.lock();
    if (!db) return std::unexpected(db.error());
    auto inserted =
        run(db->conn(), "INSERT INTO projects (id, name, status, progress) VALUES (?1, ?2, 'idle', 0)", [&](Stmt& s) {
            s.bind(1, std::string_view(id));
            s.bind(2, std::string_view(name));
        });
    if (!inserted) return std::unexpected(prefixed("Failed to create project", inserted.error()));

    // The insert sets no created_at or updated_at, so the row is read back to answer what the
    // database holds. This happens under the same lock as the insert.
    auto stmt = prepare(db->conn(), SINGLE_QUERY);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, std::string_view(id));
    const int rc = stmt->step();
    // SQLITE_DONE on the first step means that no row matched. SQLite has no error message for
    // that, so a fixed text stands in.
    if (rc == SQLITE_DONE) return std::unexpected(prefixed("Failed to read project", NO_ROWS));
    if (rc != SQLITE_ROW) return std::unexpected(prefixed("Failed to read project", last_error(db->conn())));
    auto project = read_project(stmt->get());
    // The step succeeded but a column did not fit the record; this too is no SQLite error and
    // needs its own text.
    if (!project) return std::unexpected(prefixed("Failed to read project", "Invalid column type"));
    return std::move(*project);
}

std::expected<void, std::string> update_project_name(DbState& state, const std::string& id, const std::string& name) {
    return locked_run(state, "Failed to update project name",
                      "UPDATE projects SET name = ?1, updated_at = datetime('now') WHERE id = ?2", [&](Stmt& s) {
                          s.bind(1, std::string_view(name));
                          s.bind(2, std::string_view(id));
                      });
}

// Status and progress are stored as given, so the caller decides the wording and the scale.
std::expected<void, std::string> update_project_status(DbState& state, const std::string& id, const std::string& status,
                                                       double progress) {
    return locked_run(state, "Failed to update project status",
                      "UPDATE projects SET status = ?1, progress = ?2, updated_at = datetime('now') WHERE id = ?3",
                      [&](Stmt& s) {
                          s.bind(1, std::string_view(status));
                          s.bind(2, progress);
                          s.bind(3, std::string_view(id));
                      });
}

std::expected<void, std::string> update_project_video_path(DbState& state, const app::AppPaths& paths,
                                                           const std::string& id, const std::string& video_path) {
    // Unlike the other updates, this one also uses the id in a file path, so the id must pass as a
    // plain folder name first.
    auto dir = get_project_dir(paths, id);
    if (!dir) return std::unexpected(dir.error());
    auto db = state.lock();
    if (!db) return std::unexpected(db.error());
    // The thumbnail goes before the row names the new video. A stop between the two steps leaves a
    // missing picture rather than one of the wrong video.
    remove_file_or_warn(*dir / "thumb.jpg");
    auto r = run(db->conn(), "UPDATE projects SET video_path = ?1, updated_at = datetime('now') WHERE id = ?2",
                 [&](Stmt& s) {
                     s.bind(1, std::string_view(video_path));
                     s.bind(2, std::string_view(id));
                 });
    if (!r) return std::unexpected(prefixed("Failed to update project video path", r.error()));
    return {};
}

std::expected<void, std::string> update_project_results(DbState& state, const std::string& id,
                                                        const std::string& results_json) {
    // Results and status change in one statement, so a reader does not find a completed status
    // without the results stored with it.
    return locked_run(
        state, "Failed to update project results",
        "UPDATE projects SET results_json = ?1, status = 'completed', updated_at = datetime('now') WHERE id = ?2",
        [&](Stmt& s) {
            s.bind(1, std::string_view(results_json));
            s.bind(2, std::string_view(id));
        });
}

}  // namespace store
