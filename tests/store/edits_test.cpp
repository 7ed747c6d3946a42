/*
 * Drives the project edit record through the store's commands and reads it back with
 * get_edit_data, so that stored state is checked as well as answers. init_edit_source sets both
 * the current and the source list, save_edit_intervals replaces the current one, and
 * reset_edit_intervals copies the source back over it. SQL is run directly for states such as an
 * old timestamp or a dropped table.
 */
#include <gtest/gtest.h>

#include "store/edits.hpp"
#include "store_fixture.hpp"

using store_testing::StoreFixture;

namespace {

struct Step {
    const char* command;
    const char* intervals;  // null for reset_edit_intervals
};

}  // namespace

// The edit record moves between no row, a row without a source and a row with one.
TEST(EditRecord, StateMachine) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        const char* intervals;  // expected intervals_json, null for no row
        const char* source;
    };
    // In the second case no source was stored, so reset has nothing to copy and [1] stays. The
    // text "not json" comes back unchanged, which shows that saving does not validate the list.
    const std::vector<Case> cases{
        {"init, save, reset: current = source",
         {{"init_edit_source", "[{\"start\":1,\"end\":2}]"},
          {"save_edit_intervals", "[]"},
          {"reset_edit_intervals", nullptr}},
         "[{\"start\":1,\"end\":2}]",
         "[{\"start\":1,\"end\":2}]"},
        {"save only, reset: the edit remains",
         {{"save_edit_intervals", "[1]"}, {"reset_edit_intervals", nullptr}},
         "[1]",
         nullptr},
        {"init over edits: both lists new",
         {{"init_edit_source", "[1]"}, {"save_edit_intervals", "[2]"}, {"init_edit_source", "[3]"}},
         "[3]",
         "[3]"},
        {"save keeps the source",
         {{"init_edit_source", "[1]"}, {"save_edit_intervals", "not json"}},
         "not json",
         "[1]"},
        {"reset without a row does nothing", {{"reset_edit_intervals", nullptr}}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFixture s;
        const std::string id = s.create();
        for (const Step& step : c.steps) {
            json args{{"projectId", id}};
            // Reset takes no list, and a json string can't be built from a null pointer, so the
            // key is added just for steps that carry text.
            if (step.intervals) args["intervalsJson"] = step.intervals;
            EXPECT_TRUE(s.ok(step.command, args).is_null()) << step.command;
        }
        const json edit = s.ok("get_edit_data", {{"projectId", id}});
        if (!c.intervals) {
            EXPECT_TRUE(edit.is_null());
            continue;
        }
        ASSERT_TRUE(edit.is_object());
        EXPECT_EQ(edit["project_id"], id);
        EXPECT_EQ(edit["intervals_json"], c.intervals);
        EXPECT_EQ(edit["source_intervals_json"], c.source ? json(c.source) : json(nullptr));
    }
}

TEST(EditRecord, RewritingKeepsCreatedAtAndMovesUpdatedAt) {
    StoreFixture s;
    const std::string id = s.create();
    s.ok("init_edit_source", {{"projectId", id}, {"intervalsJson", "[1]"}});
    // Both stamps are moved far into the past, so a rewrite in the same second as the insert still
    // shows as a change and the test need not wait.
    s.exec("UPDATE project_edits SET created_at = '2001-01-01 00:00:00', updated_at = '2001-01-01 00:00:00'");
    for (const Step& step : std::vector<Step>{
             {"init_edit_source", "[2]"}, {"save_edit_intervals", "[3]"}, {"reset_edit_intervals", nullptr}}) {
        SCOPED_TRACE(step.command);
        json args{{"projectId", id}};
        if (step.intervals) args["intervalsJson"] = step.intervals;
        s.ok(step.command, args);
        const json edit = s.ok("get_edit_data", {{"projectId", id}});
        EXPECT_EQ(edit["created_at"], "2001-01-01 00:00:00");
        EXPECT_NE(edit["updated_at"], "2001-01-01 00:00:00");
        // Set back after each step so that the next one has to move the stamp itself; this also
        // gives the final comparison a fixed value.
        s.exec("UPDATE project_edits SET updated_at = '2001-01-01 00:00:00'");
    }
    const json edit = s.ok("get_edit_data", {{"projectId", id}});
    // The current list goes from [1] to [2] by init, [3] by save and back to [2] by reset, while
    // the source stays [2] after init. Comparing dumped text also pins the order of the fields.
    EXPECT_EQ(edit.dump(), json({{"project_id", id},
                                 {"intervals_json", "[2]"},
                                 {"source_intervals_json", "[2]"},
                                 {"created_at", "2001-01-01 00:00:00"},
                                 {"updated_at", "2001-01-01 00:00:00"}})
                               .dump());
}

TEST(EditRecord, WritesForAnUnknownProjectFailOnTheForeignKey) {
    StoreFixture s;
    EXPECT_EQ(s.err("init_edit_source", {{"projectId", "nobody"}, {"intervalsJson", "[]"}}),
              "Failed to init edit source: FOREIGN KEY constraint failed");
    EXPECT_EQ(s.err("save_edit_intervals", {{"projectId", "nobody"}, {"intervalsJson", "[]"}}),
              "Failed to save edit intervals: FOREIGN KEY constraint failed");
    // Reset changes an existing row and inserts none, so an unknown project meets no foreign key
    // check and the call succeeds.
    EXPECT_TRUE(s.ok("reset_edit_intervals", {{"projectId", "nobody"}}).is_null());
    EXPECT_TRUE(s.ok("get_edit_data", {{"projectId", "nobody"}}).is_null());
}

TEST(EditRecord, WithoutTheEditTableReadsFailUnprefixedAndWritesPrefixed) {
    StoreFixture s;
    const std::string id = s.create();
    s.exec("DROP TABLE project_edits");
    EXPECT_EQ(s.err("get_edit_data", {{"projectId", id}}), "no such table: project_edits");
    EXPECT_EQ(s.err("save_edit_intervals", {{"projectId", id}, {"intervalsJson", "[]"}}),
              "Failed to save edit intervals: no such table: project_edits");
    EXPECT_EQ(s.err("reset_edit_intervals", {{"projectId", id}}),
              "Failed to reset edit intervals: no such table: project_edits");
}
