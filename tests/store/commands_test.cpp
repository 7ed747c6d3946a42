/*
 * Calls the store's commands by name with JSON arguments and compares the exact error texts or the
 * rows read back. Most calls go through the fixture, whose ok and err give a command's answer or
 * its error; one block builds a bare router to see what happens when the database state is absent.
 * Together they fix the order in which a call can fail: state first, then the arguments one after
 * another.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"

using store_testing::StoreFixture;

// Every database command fails with the poisoned-lock text and does nothing else.
TEST(StoreCommands, APoisonedStateFailsEveryDatabaseCommand) {
    StoreFixture s;
    // Created before the poisoning, because the last check needs a project folder that already
    // exists.
    const std::string id = s.create();
    s.poison();
    // The arguments are complete for each command, so a missing key cannot be what makes a call
    // fail.
    const std::vector<std::pair<const char*, json>> calls{
        {"get_projects", json::object()},
        {"get_project", {{"id", id}}},
        {"update_project_name", {{"id", id}, {"name", "n"}}},
        {"update_project_status", {{"id", id}, {"status", "s"}, {"progress", 1}}},
        {"update_project_video_path", {{"id", id}, {"videoPath", "/v"}}},
        {"update_project_results", {{"id", id}, {"resultsJson", "{}"}}},
        {"delete_project", {{"id", id}}},
        {"reset_project_analysis", {{"projectId", id}}},
        {"wipe_all_data", json::object()},
        {"save_poi", {{"id", id}, {"x", 1}, {"y", 1}, {"width", 1}, {"height", 1}}},
        {"get_poi", {{"id", id}}},
        {"save_frame_result", {{"projectId", id}, {"frameIndex", 1}, {"timestamp", 0}, {"hasBall", true}}},
        {"get_frame_results", {{"projectId", id}}},
        {"get_last_frame_index", {{"projectId", id}}},
        {"get_edit_data", {{"projectId", id}}},
        {"init_edit_source", {{"projectId", id}, {"intervalsJson", "[]"}}},
        {"save_edit_intervals", {{"projectId", id}, {"intervalsJson", "[]"}}},
        {"reset_edit_intervals", {{"projectId", id}}},
    };
    for (const auto& [command, args] : calls)
        EXPECT_EQ(s.err(command, args), "poisoned lock: another task failed inside") << command;
    // delete_project and wipe_all_data were among the calls, so a surviving folder shows that they
    // stop at the lock before they touch the disk.
    EXPECT_TRUE(std::filesystem::exists(s.project_dir(id)));
}

TEST(StoreCommands, ArgumentsAreDecodedInTableOrder) {
    {
        testing_support::FakeApp bare(false);
        app::Router router(bare.handle, bare.states);
        store::add_store_commands(router);
        // No arguments are given either, yet the error names the state: it is looked up before the
        // first key.
        auto r = testing_support::call(router, "update_project_status");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), app::state_not_managed("state", "update_project_status"));
        r = testing_support::call(router, "save_logs", {{"logsJson", "[]"}});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), app::invalid_args("projectId", "save_logs", app::missing_key("save_logs", "projectId")))
            << "a command without [state] runs without the database";
    }
    StoreFixture s;
    EXPECT_EQ(s.err("update_project_status", json::object()),
              app::invalid_args("id", "update_project_status", app::missing_key("update_project_status", "id")));
    // Two faults at once, an absent status and a progress that is text; the one reported is
    // status, which is decoded earlier.
    EXPECT_EQ(
        s.err("update_project_status", {{"id", "x"}, {"progress", "high"}}),
        app::invalid_args("status", "update_project_status", app::missing_key("update_project_status", "status")));
    // The integer 1 is accepted for x, but the text "2" is not converted for y. The absent width
    // and height are never reached.
    EXPECT_EQ(s.err("save_poi", {{"id", "x"}, {"x", 1}, {"y", "2"}}),
              app::invalid_args("y", "save_poi", "invalid type: string \"2\", expected f64"));
}

TEST(StoreCommands, AnAbsentOptionalAndANullOneStoreTheSameRow) {
    StoreFixture s;
    const std::string id = s.create();
    const json base{{"projectId", id}, {"frameIndex", 1}, {"timestamp", 0.5}, {"hasBall", false}};
    json with_nulls = base;
    for (const char* key : {"conf", "posX", "posY", "detectionsJson", "previewB64"}) with_nulls[key] = nullptr;
    s.ok("save_frame_result", base);
    s.ok("save_frame_result", with_nulls);
    json rows = s.ok("get_frame_results", {{"projectId", id}});
    // Both saves used frame index 1 and still gave two rows, so saving a frame adds a row and does
    // not replace one.
    ASSERT_EQ(rows.size(), 2u);
    rows[0].erase("id");
    rows[1].erase("id");
    EXPECT_EQ(rows[0], rows[1]);
}
