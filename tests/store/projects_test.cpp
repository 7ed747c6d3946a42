/*
 * Runs the project commands through the fixture's router and checks three things: the JSON answer
 * or exact error text, the rows left in SQLite, and the files left in the workspace folder. Each
 * test builds its own StoreFixture, and the table-driven ones build a new one per case, so no rows
 * or files carry over. Setup uses commands where a normal project will do and raw SQL where a
 * command would not give the wanted state, such as a NULL status or a very old timestamp. The
 * failure tests also fix the order of steps, by looking at what is still in place after the error.
 */
#include <gtest/gtest.h>

#include <regex>

#include "store/projects.hpp"
#include "store_fixture.hpp"
#include "util/log.hpp"

using store_testing::read_bytes;
using store_testing::StoreFixture;
using store_testing::write_bytes;
namespace fs = std::filesystem;

namespace {

// Collects warnings for the life of the object.
struct Warnings {
    // One entry per warning: the target, a space, then the message.
    std::vector<std::string> lines;
    Warnings() {
        // The sink keeps a pointer to this object, so the object has to stay where it is while the
        // sink is set.
        util::log::set_sink([this](util::log::Level level, std::string_view target, std::string_view message) {
            if (level == util::log::Level::Warn) lines.push_back(std::string(target) + " " + std::string(message));
        });
    }
    // Replaces the sink that points here; left in place, the next warning would write into a
    // destroyed vector.
    ~Warnings() { util::log::set_sink({}); }
};

// Keeps the iteration order of the object, so comparing the result with a list checks the order of
// the keys as well as their names.
std::vector<std::string> keys(const json& object) {
    std::vector<std::string> out;
    for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
    return out;
}

}  // namespace

TEST(CreateProject, AnswersTheFreshRecordAndMakesItsEmptyFolder) {
    StoreFixture s;
    const json p = s.ok("create_project", {{"name", ""}});
    // The expected list is not alphabetical, so the record has to keep the order in which its
    // fields are written.
    EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "name", "video_path", "video_original_name", "status",
                                                 "progress", "has_poi", "results_json", "created_at", "updated_at"}));
    const std::string id = p["id"];
    // The pattern is a lower-case version 4 UUID: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    EXPECT_EQ(p["name"], "");
    EXPECT_TRUE(p["video_path"].is_null());
    EXPECT_TRUE(p["video_original_name"].is_null());
    EXPECT_EQ(p["status"], "idle");
    // The type needs its own check, because get<double>() on the next line would accept an integer
    // 0 too.
    EXPECT_TRUE(p["progress"].is_number_float());
    EXPECT_EQ(p["progress"].get<double>(), 0.0);
    EXPECT_EQ(p["has_poi"], false);
    EXPECT_TRUE(p["results_json"].is_null());
    EXPECT_TRUE(
        std::regex_match(p["created_at"].get<std::string>(), std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})")));
    // Both times must come from one reading of the clock; two readings could fall on either side
    // of a second.
    EXPECT_EQ(p["created_at"], p["updated_at"]);
    EXPECT_TRUE(fs::is_directory(s.project_dir(id)));
    EXPECT_TRUE(fs::is_empty(s.project_dir(id)));
    // Reading the record back must give the same JSON as creating it, so the answer cannot differ
    // from what was stored.
    EXPECT_EQ(s.ok("get_project", {{"id", id}}), p);
    EXPECT_NE(s.create(), id);
}

// The folder is made before the row is inserted, so a failed folder leaves no project without one.
TEST(CreateProject, AFolderThatCannotBeMadeStopsBeforeTheDatabase) {
    StoreFixture s;
    fs::create_directories(s.paths().data_dir);
    // A plain file takes the place of the workspace folder, so making a folder below it fails with
    // "Not a directory", error 20 on Linux.
    write_bytes(s.workspace(), "not a folder");
    EXPECT_EQ(s.err("create_project", {{"name", "x"}}),
              "Failed to create project folder: Not a directory (os error 20)");
    EXPECT_EQ(s.count("projects"), 0);
}

TEST(GetProjects, NewestFirstSkippingUnreadableRows) {
    StoreFixture s;
    // An empty table answers an empty array, not null.
    EXPECT_EQ(s.ok("get_projects"), json::array());
    // The rows go in as old, new, mid, which is neither ascending nor descending, so insertion
    // order cannot pass for sorting by created_at. The row 'broken' has the latest date and would
    // head the list if its NULL status did not make it unreadable.
    s.exec(
        "INSERT INTO projects (id, name, created_at) VALUES ('old', 'A', '2024-01-01 10:00:00'),"
        "('new', 'B', '2025-06-01 10:00:00'), ('mid', 'C', '2024-12-31 23:59:59');"
        "INSERT INTO projects (id, name, status, created_at) VALUES ('broken', 'D', NULL, '2026-01-01 00:00:00');");
    std::vector<std::string> ids;
    for (const json& p : s.ok("get_projects")) ids.push_back(p["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "mid", "old"}));
    // For a single project, an unreadable row gives the same null as an id that does not exist.
    EXPECT_TRUE(s.ok("get_project", {{"id", "broken"}}).is_null());
    EXPECT_TRUE(s.ok("get_project", {{"id", "nobody"}}).is_null());
}

TEST(GetProject, KeysNoCommandKnowsAreIgnored) {
    StoreFixture s;
    const std::string id = s.create();
    EXPECT_EQ(s.ok("get_project", {{"id", id}, {"colour", "blue"}}), s.ok("get_project", {{"id", id}}));
}

// Each update writes its columns and updated_at; an id that matches nothing is no error.
TEST(UpdateProject, StoresItsColumnsAndTheTime) {
    // One command with its arguments, without the id, and the columns to look at afterwards. The
    // list also names columns the command must leave alone, such as the status after a rename.
    struct Case {
        const char* command;
        json args;
        std::vector<std::pair<const char*, const char*>> columns;  // column, expected text
    };
    // The values not set by a command come from the seeding below: status 'extracting', progress
    // 17 and the fixture's default name "Match". Storing results sets the status to completed but
    // keeps the progress, which SQLite returns as the text 17.0.
    const std::vector<Case> cases{
        {"update_project_name", {{"name", "Final"}}, {{"name", "Final"}, {"status", "extracting"}}},
        {"update_project_status",
         {{"status", "paused"}, {"progress", 42.5}},
         {{"status", "paused"}, {"progress", "42.5"}, {"name", "Match"}}},
        {"update_project_results",
         {{"resultsJson", "{\"intervals\":[]}"}},
         {{"results_json", "{\"intervals\":[]}"}, {"status", "completed"}, {"progress", "17.0"}}},
        {"update_project_video_path",
         {{"videoPath", "/v/clip.mp4"}},
         {{"video_path", "/v/clip.mp4"}, {"status", "extracting"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        StoreFixture s;
        const std::string id = s.create();
        // Timestamps have a resolution of one second, so an update right after the creation could
        // write the same text again. A date in 2000 makes the change visible.
        s.exec("UPDATE projects SET status = 'extracting', progress = 17, updated_at = '2000-01-01 00:00:00'");
        json args = c.args;
        // The id exists only once the project is created, so it is added to a copy of the case's
        // arguments.
        args["id"] = id;
        EXPECT_TRUE(s.ok(c.command, args).is_null());
        for (const auto& [column, expected] : c.columns)
            EXPECT_EQ(s.scalar(std::string("SELECT ") + column + " FROM projects"), expected) << column;
        EXPECT_NE(s.scalar("SELECT updated_at FROM projects"), "2000-01-01 00:00:00");

        // The dump covers the whole record, so a change to any of its fields by the call with the
        // unknown id would show.
        const std::string before = s.ok("get_project", {{"id", id}}).dump();
        args["id"] = "nobody";
        EXPECT_TRUE(s.ok(c.command, args).is_null());
        EXPECT_EQ(s.ok("get_project", {{"id", id}}).dump(), before);
    }
}

TEST(UpdateProjectVideoPath, DropsTheThumbnailEvenWhenNothingElseChanges) {
    StoreFixture s;
    // Declared after the fixture, so it is destroyed first and the sink is gone before the fixture
    // is taken down.
    Warnings warnings;
    const std::string id = s.create();
    const fs::path thumb = s.project_dir(id) / "thumb.jpg";
    write_bytes(thumb, "jpeg");
    // A second picture in the same folder shows that the thumbnail alone is removed, not the
    // folder's contents.
    write_bytes(s.project_dir(id) / "preview.png", "jpeg");
    s.ok("update_project_video_path", {{"id", id}, {"videoPath", "/v/a.mp4"}});
    EXPECT_FALSE(fs::exists(thumb));
    EXPECT_TRUE(fs::exists(s.project_dir(id) / "preview.png"));

    // The stored path already equals the new one here, so the removal must not depend on the path
    // having changed.
    write_bytes(thumb, "jpeg");
    s.ok("update_project_video_path", {{"id", id}, {"videoPath", "/v/a.mp4"}});
    EXPECT_FALSE(fs::exists(thumb)) << "same path again";

    // No project has this id; write_bytes creates the folder. The update matches no row, yet the
    // thumbnail must still go.
    write_bytes(s.project_dir("unknown") / "thumb.jpg", "jpeg");
    s.ok("update_project_video_path", {{"id", "unknown"}, {"videoPath", "/v/a.mp4"}});
    EXPECT_FALSE(fs::exists(s.project_dir("unknown") / "thumb.jpg")) << "an id without a row";
    EXPECT_TRUE(warnings.lines.empty()) << "missing thumbnails raise no warning";
}

TEST(UpdateProjectVideoPath, AThumbnailThatCannotBeRemovedIsOnlyAWarning) {
    StoreFixture s;
    Warnings warnings;
    const std::string id = s.create();
    const fs::path thumb = s.project_dir(id) / "thumb.jpg";
    // A folder with something in it takes the thumbnail's name, so removing it as a file fails
    // with "Is a directory", error 21 on Linux.
    fs::create_directories(thumb / "inside");
    // The command still succeeds and the new path is stored; the failure shows up in the log
    // alone.
    EXPECT_TRUE(s.ok("update_project_video_path", {{"id", id}, {"videoPath", "/v/b.mp4"}}).is_null());
    EXPECT_EQ(s.scalar("SELECT video_path FROM projects"), "/v/b.mp4");
    EXPECT_EQ(warnings.lines, (std::vector<std::string>{"app_lib Failed to remove " + thumb.string() +
                                                        ": Is a directory (os error 21)"}));
}

// A project id that is not one plain path component touches neither the database nor the disk,
// even when a row with that very id exists.
TEST(ProjectFolderCommands, RefuseIdsThatAreNotOnePathComponent) {
    // The last id is built with its length, 3, because a plain literal would end at the NUL and
    // become the valid id "x".
    const std::vector<std::string> ids{"", ".", "..", "a/b", "/abs", "../up", std::string("x\0y", 3)};
    const std::vector<std::pair<const char*, const char*>> commands{
        {"update_project_video_path", "id"}, {"delete_project", "id"}, {"reset_project_analysis", "projectId"}};
    for (const auto& [command, key] : commands) {
        for (const std::string& id : ids) {
            SCOPED_TRACE(std::string(command) + " id=" + id);
            StoreFixture s;
            // SQL text ends at a NUL, so c_str() cuts the last id and its row is called 'x'. The
            // other ids are stored exactly as they are passed to the command.
            s.exec("INSERT INTO projects (id, name, status, results_json) VALUES ('" + std::string(id.c_str()) +
                   "', 'Row', 'completed', '{}')");
            // The id is selected from the row just inserted, so the frame row belongs to it
            // whatever text was stored.
            s.exec("INSERT INTO frame_results (project_id, frame_index, timestamp) SELECT id, 1, 0 FROM projects");
            // These files lie where a careless join would lead. With the id "..",
            // workspace/../thumb.jpg is the thumb.jpg in the data folder, and deleting that
            // project folder would take the database with it.
            write_bytes(s.paths().data_dir / "thumb.jpg", "keep");
            write_bytes(s.paths().data_dir / "logs.json", "keep");
            write_bytes(s.workspace() / "a" / "thumb.jpg", "keep");
            json args{{key, id}};
            if (std::string(command) == "update_project_video_path") args["videoPath"] = "/elsewhere.mp4";
            EXPECT_EQ(s.err(command, args), "Invalid project id");
            EXPECT_EQ(s.count("frame_results"), 1);
            // IFNULL is needed because joining text with NULL gives NULL in SQLite, which would
            // hide the status. The "-" shows that no video path was written.
            EXPECT_EQ(s.scalar("SELECT status || ' ' || IFNULL(video_path, '-') FROM projects"), "completed -");
            EXPECT_TRUE(fs::exists(s.paths().data_dir / "thumb.jpg"));
            EXPECT_TRUE(fs::exists(s.paths().data_dir / "logs.json"));
            EXPECT_TRUE(fs::exists(s.paths().data_dir / "velmora.db"));
            EXPECT_TRUE(fs::exists(s.workspace() / "a" / "thumb.jpg"));
        }
    }
}

TEST(DeleteProject, RemovesRowsAndFolderButNotWhatALinkPointsAt) {
    StoreFixture s;
    testing_support::TempDir outside;
    write_bytes(outside / "precious.mp4", "video");
    const std::string id = s.create();
    const std::string other = s.create("Other");
    // Both projects get a frame row and an edit record, so a delete that forgets to filter by
    // project id would be noticed.
    s.exec("INSERT INTO frame_results (project_id, frame_index, timestamp) VALUES ('" + id + "', 1, 0), ('" + other +
           "', 1, 0); INSERT INTO project_edits (project_id, intervals_json) VALUES ('" + id + "', '[]'), ('" + other +
           "', '[]');");
    write_bytes(s.project_dir(id) / "logs.json", "[]");
    // The link sits inside the folder to be deleted; the link itself has to go while its target
    // stays whole.
    fs::create_directory_symlink(outside.path(), s.project_dir(id) / "link");

    EXPECT_TRUE(s.ok("delete_project", {{"id", id}}).is_null());
    // symlink_status looks at the path itself without following a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.project_dir(id))));
    EXPECT_EQ(read_bytes(outside / "precious.mp4"), "video");
    // group_concat joins all ids with commas, so equality with one id proves that exactly one row
    // is left and that it is the right one.
    EXPECT_EQ(s.scalar("SELECT group_concat(id) FROM projects"), other);
    EXPECT_EQ(s.scalar("SELECT group_concat(project_id) FROM frame_results"), other);
    EXPECT_EQ(s.scalar("SELECT group_concat(project_id) FROM project_edits"), other);
    EXPECT_TRUE(fs::exists(s.project_dir(other)));
}

// Deleting must work when half of the job is already done, or when there is neither a row nor a
// folder.
TEST(DeleteProject, AFolderAlreadyGoneIsNoError) {
    StoreFixture s;
    const std::string id = s.create();
    fs::remove_all(s.project_dir(id));
    EXPECT_TRUE(s.ok("delete_project", {{"id", id}}).is_null());
    EXPECT_EQ(s.count("projects"), 0);
    EXPECT_TRUE(s.ok("delete_project", {{"id", "never-existed"}}).is_null());
}

namespace {

// A project with an analysis behind it: frame rows, an edit record, results and every file.
std::string analysed_project(StoreFixture& s) {
    // The commands below run in an order that matters: later ones overwrite the status or remove
    // files set up by earlier ones.
    const std::string id = s.create();
    s.ok("update_project_video_path", {{"id", id}, {"videoPath", "/v/match.mp4"}});
    s.ok("save_poi", {{"id", id}, {"x", 1}, {"y", 2}, {"width", 3}, {"height", 4}});
    // A progress of 55 gives the reset something to clear, since a new project already stands at
    // 0.
    s.ok("update_project_status", {{"id", id}, {"status", "paused"}, {"progress", 55}});
    // Comes after the status update because it turns 'paused' into 'completed', the status the
    // failed reset later expects to find unchanged.
    s.ok("update_project_results", {{"id", id}, {"resultsJson", "{\"intervals\":[]}"}});
    s.ok("save_frame_results",
         {{"projectId", id}, {"rows", {{{"frameIndex", 0}, {"timestamp", 0}, {"hasBall", true}}}}});
    s.ok("init_edit_source", {{"projectId", id}, {"intervalsJson", "[]"}});
    // Written last, since update_project_video_path would have removed thumb.jpg. Each file holds
    // its own name as its content.
    for (const char* name : {"logs.json", "timing.json", "preview.png", "thumb.jpg", "video.mp4"})
        write_bytes(s.project_dir(id) / name, name);
    return id;
}

}  // namespace

TEST(ResetProjectAnalysis, ClearsTheAnalysisAndKeepsTheVideoPlayAreaAndPictures) {
    StoreFixture s;
    const std::string id = analysed_project(s);
    EXPECT_TRUE(s.ok("reset_project_analysis", {{"projectId", id}}).is_null());
    EXPECT_EQ(s.count("frame_results"), 0);
    EXPECT_EQ(s.count("project_edits"), 0);
    const json p = s.ok("get_project", {{"id", id}});
    EXPECT_EQ(p["status"], "idle");
    EXPECT_EQ(p["progress"], 0.0);
    EXPECT_TRUE(p["results_json"].is_null());
    EXPECT_EQ(p["video_path"], "/v/match.mp4");
    // The play area saved by save_poi survives the reset.
    EXPECT_EQ(p["has_poi"], true);
    for (const char* gone : {"logs.json", "timing.json"}) EXPECT_FALSE(fs::exists(s.project_dir(id) / gone)) << gone;
    for (const char* kept : {"preview.png", "thumb.jpg", "video.mp4"})
        EXPECT_TRUE(fs::exists(s.project_dir(id) / kept)) << kept;
    EXPECT_TRUE(s.ok("reset_project_analysis", {{"projectId", id}}).is_null()) << "nothing left to clear";
}

TEST(ResetProjectAnalysis, AFailedStepChangesNothing) {
    StoreFixture s;
    const std::string id = analysed_project(s);
    // The trigger makes any UPDATE on projects fail with the message 'x', which breaks the reset
    // at its step on that table.
    s.exec("CREATE TRIGGER refuse BEFORE UPDATE ON projects BEGIN SELECT RAISE(ABORT, 'x'); END;");
    EXPECT_EQ(s.err("reset_project_analysis", {{"projectId", id}}), "Failed to reset project: x");
    // A transaction left open would keep the partial work pending on the shared connection and
    // disturb the commands that follow.
    EXPECT_FALSE(s.in_transaction());
    EXPECT_EQ(s.count("frame_results"), 1);
    EXPECT_EQ(s.count("project_edits"), 1);
    EXPECT_EQ(s.scalar("SELECT status FROM projects"), "completed");
    // The files are still there after the database step failed. They cannot be rolled back, so
    // they may be removed only once the rows are cleared.
    EXPECT_TRUE(fs::exists(s.project_dir(id) / "logs.json"));
    EXPECT_TRUE(fs::exists(s.project_dir(id) / "timing.json"));

    // With the trigger gone the same call succeeds, so the failure left nothing behind that blocks
    // a retry.
    s.exec("DROP TRIGGER refuse");
    EXPECT_TRUE(s.ok("reset_project_analysis", {{"projectId", id}}).is_null());
    EXPECT_EQ(s.count("frame_results"), 0);
}

TEST(WipeAllData, EmptiesTablesAndWorkspaceWithoutFollowingLinks) {
    StoreFixture s;
    testing_support::TempDir outside;
    write_bytes(outside / "keep" / "clip.mp4", "video");
    const std::string id = analysed_project(s);
    // Two links at different depths, one directly in the workspace and one inside a project
    // folder, as each may be reached by a different removal step.
    fs::create_directory_symlink(outside.path(), s.workspace() / "dir-link");
    fs::create_directory_symlink(outside.path(), s.project_dir(id) / "inner-link");
    // A loose file that belongs to no project must go as well.
    write_bytes(s.workspace() / "loose.txt", "x");

    EXPECT_TRUE(s.ok("wipe_all_data").is_null());
    for (const char* table : {"projects", "frame_results", "project_edits"}) EXPECT_EQ(s.count(table), 0) << table;
    // The workspace folder itself has to exist afterwards; its contents alone are gone.
    EXPECT_TRUE(fs::is_directory(s.workspace()));
    EXPECT_TRUE(fs::is_empty(s.workspace()));
    EXPECT_EQ(read_bytes(outside / "keep" / "clip.mp4"), "video");
}
