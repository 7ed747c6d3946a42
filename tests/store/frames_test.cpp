/*
 * Exercises the storage of per-frame results, in batches and one at a time, and of a project's
 * play area. Arguments go through the command router, and the stored rows are read back in frame
 * order with get_frame_results. The main rule under test is that a batch is parsed completely,
 * then written in one transaction on a shared, locked connection, so a failure leaves neither rows
 * nor an open transaction. Errors that arise before the inserts run carry different text from
 * those of an insert or a commit.
 */
#include <gtest/gtest.h>

#include "store/frames.hpp"

#include <future>
#include <map>
#include "store_fixture.hpp"

using store_testing::StoreFixture;

namespace {

// Builds rows in the named form, without positions. Index 30 gives timestamp 30 / 15.0 = 2.0, and
// even indices have the ball, so rows({1, 2, 3}) yields false, true, false.
json rows(std::initializer_list<std::int64_t> indices) {
    json out = json::array();
    for (std::int64_t i : indices)
        out.push_back({{"frameIndex", i}, {"timestamp", i / 15.0}, {"hasBall", i % 2 == 0}, {"conf", 0.5}});
    return out;
}

// Keeps the order of the answer and does not sort, so a comparison with its result also checks the
// order in which the command returns rows.
std::vector<std::int64_t> stored_indices(StoreFixture& s, const std::string& id) {
    std::vector<std::int64_t> out;
    for (const json& f : s.ok("get_frame_results", {{"projectId", id}})) out.push_back(f["frame_index"]);
    return out;
}

}  // namespace

TEST(SaveFrameResults, StoresTheBatchInOrder) {
    StoreFixture s;
    const std::string id = s.create();
    // A row may be an object with named fields or an array with six values by position: index,
    // timestamp, ball, confidence, x and y. The batch mixes both forms. An omitted field such as
    // conf and an explicit null such as posX are both accepted, and the whole number 1 comes back
    // as 1.0.
    EXPECT_TRUE(
        s.ok("save_frame_results", {{"projectId", id},
                                    {"rows",
                                     {{{"frameIndex", 3}, {"timestamp", 1}, {"hasBall", false}},
                                      {4, 1.25, true, 0.9, 10.5, 20.5},
                                      {{"frameIndex", 5}, {"timestamp", 1.5}, {"hasBall", true}, {"posX", nullptr}}}}})
            .is_null());
    const json got = s.ok("get_frame_results", {{"projectId", id}});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].dump(), json({{"id", got[0]["id"]},
                                   {"project_id", id},
                                   {"frame_index", 3},
                                   {"timestamp", 1.0},
                                   {"has_ball", false},
                                   {"conf", nullptr},
                                   {"pos_x", nullptr},
                                   {"pos_y", nullptr},
                                   {"detections_json", nullptr},
                                   {"preview_b64", nullptr}})
                                 .dump());
    EXPECT_EQ(got[1]["conf"], 0.9);
    EXPECT_EQ(got[1]["pos_x"], 10.5);
    EXPECT_EQ(got[1]["pos_y"], 20.5);
    EXPECT_EQ(got[1]["has_ball"], true);
    EXPECT_LT(got[0]["id"].get<std::int64_t>(), got[1]["id"].get<std::int64_t>());
    EXPECT_LT(got[1]["id"].get<std::int64_t>(), got[2]["id"].get<std::int64_t>());
}

// A batch is all or nothing, and a failed batch leaves the shared connection usable.
TEST(SaveFrameResults, AFailedBatchLeavesNoRowAndTheNextOneSucceeds) {
    StoreFixture s;
    const std::string id = s.create();
    struct Case {
        const char* what;
        std::string project_id;
        const char* setup;
        std::string error;
    };
    const std::vector<Case> cases{
        {"unknown project", "nobody", "", "Failed to save frame result: FOREIGN KEY constraint failed"},
        {"second row refused", id,
         "CREATE TRIGGER refuse BEFORE INSERT ON frame_results WHEN NEW.frame_index = 2 "
         "BEGIN SELECT RAISE(ABORT, 'no frame 2'); END;",
         "Failed to save frame result: no frame 2"},
        {"commit refused", "nobody", "DROP TRIGGER IF EXISTS refuse; PRAGMA defer_foreign_keys = ON;",
         "Failed to commit frame results: FOREIGN KEY constraint failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.exec(c.setup);
        EXPECT_EQ(s.err("save_frame_results", {{"projectId", c.project_id}, {"rows", rows({1, 2, 3})}}), c.error);
        EXPECT_EQ(s.count("frame_results"), 0);
        // SQLite keeps the transaction open when a commit fails on a deferred foreign key, so the
        // store has to roll back explicitly for this to hold.
        EXPECT_FALSE(s.in_transaction());
    }
    EXPECT_TRUE(s.ok("save_frame_results", {{"projectId", id}, {"rows", rows({1, 2, 3})}}).is_null());
    EXPECT_EQ(stored_indices(s, id), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(SaveFrameResults, AnEmptyBatchTouchesNothingEvenWhenTheStateIsPoisoned) {
    StoreFixture s;
    s.poison();
    // Succeeds in spite of the poisoned lock and the unknown project, so an empty batch returns
    // before taking the lock. One row is enough to run into the lock error instead.
    EXPECT_TRUE(s.ok("save_frame_results", {{"projectId", "nobody"}, {"rows", json::array()}}).is_null());
    EXPECT_EQ(s.err("save_frame_results", {{"projectId", "nobody"}, {"rows", rows({1})}}),
              "poisoned lock: another task failed inside");
}

TEST(SaveFrameResults, ABadElementRejectsTheCallBeforeAnyRowIsStored) {
    StoreFixture s;
    const std::string id = s.create();
    struct Case {
        json rows;
        std::string reason;
    };
    // The first batch starts with a valid row, so a count of zero afterwards shows that parsing
    // finishes before storing begins. In the second, the positional form has five values; a
    // trailing optional value can't be left out there, although the named form allows it.
    const std::vector<Case> cases{
        {json::array({rows({1})[0], {{"frameIndex", 2.5}, {"timestamp", 0}, {"hasBall", true}}}),
         "invalid type: floating point `2.5`, expected i64"},
        {json::array({{1, 0, true, nullptr, nullptr}}),
         "invalid length 5, expected struct FrameResultRow with 6 elements"},
        {json::array({{{"timestamp", 1}, {"hasBall", true}}}), "missing field `frameIndex`"},
        {json("rows"), "invalid type: string \"rows\", expected a sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows.dump());
        EXPECT_EQ(s.err("save_frame_results", {{"projectId", id}, {"rows", c.rows}}),
                  "invalid args `rows` for command `save_frame_results`: " + c.reason);
    }
    EXPECT_EQ(s.count("frame_results"), 0);
}

TEST(SaveFrameResults, KeepsOneInsertStatementOnTheConnectionAcrossBatches) {
    StoreFixture s;
    const std::string id = s.create();
    // The connection's live statements with the batch insert's text.
    auto inserts = [&] {
        std::vector<sqlite3_stmt*> out;
        // The guard is held for the whole walk, since other users of the connection could
        // otherwise prepare or finalize statements while the list is being followed.
        auto g = s.db().lock();
        for (sqlite3_stmt* st = sqlite3_next_stmt(g->conn(), nullptr); st; st = sqlite3_next_stmt(g->conn(), st)) {
            if (std::string(sqlite3_sql(st)) == store::FRAME_BATCH_INSERT) {
                EXPECT_EQ(sqlite3_stmt_busy(st), 0) << "left reset";
                out.push_back(st);
            }
        }
        return out;
    };
    s.ok("save_frame_results", {{"projectId", id}, {"rows", rows({1, 2})}});
    const auto first = inserts();
    ASSERT_EQ(first.size(), 1u);
    s.ok("save_frame_results", {{"projectId", id}, {"rows", rows({3})}});
    // The same pointer has to come back, with none added: the second batch, though of another
    // length, reuses the statement the first one prepared.
    EXPECT_EQ(inserts(), first);
}

TEST(FrameResults, DuplicatesAndTheLastIndex) {
    StoreFixture s;
    const std::string id = s.create();
    const std::string other = s.create("Other");
    EXPECT_TRUE(s.ok("get_last_frame_index", {{"projectId", id}}).is_null());
    EXPECT_EQ(s.ok("get_frame_results", {{"projectId", id}}), json::array());
    s.ok("save_frame_results", {{"projectId", id}, {"rows", rows({7, 3, 9})}});
    s.ok("save_frame_results", {{"projectId", id}, {"rows", rows({3, 1})}});
    s.ok("save_frame_results", {{"projectId", other}, {"rows", rows({100})}});
    // Frame 3 was stored by two batches and appears twice, so a repeated index adds a row and
    // replaces nothing. The other project's frame 100 affects neither this list nor the last
    // index.
    EXPECT_EQ(stored_indices(s, id), (std::vector<std::int64_t>{1, 3, 3, 7, 9}));
    EXPECT_EQ(s.ok("get_last_frame_index", {{"projectId", id}}), 9) << "the highest, not the last stored";
}

TEST(SaveFrameResult, AnswersTheRowIdAndKeepsDetectionsAndPreview) {
    StoreFixture s;
    const std::string id = s.create();
    const json first = s.ok("save_frame_result", {{"projectId", id},
                                                  {"frameIndex", 4},
                                                  {"timestamp", 3},
                                                  {"hasBall", true},
                                                  {"conf", 0.75},
                                                  {"posX", 1.5},
                                                  {"posY", 2.5},
                                                  {"detectionsJson", "[{\"cx\":1}]"},
                                                  {"previewB64", "QQ=="}});
    ASSERT_TRUE(first.is_number_integer());
    // Here conf is passed as null while the position, detections and preview are left out; both
    // ways end as null columns.
    const json second =
        s.ok("save_frame_result",
             {{"projectId", id}, {"frameIndex", 5}, {"timestamp", 4.0}, {"hasBall", false}, {"conf", nullptr}});
    EXPECT_GT(second.get<std::int64_t>(), first.get<std::int64_t>());
    const json got = s.ok("get_frame_results", {{"projectId", id}});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["id"], first);
    EXPECT_EQ(got[0]["timestamp"], 3.0);
    EXPECT_EQ(got[0]["detections_json"], "[{\"cx\":1}]");
    EXPECT_EQ(got[0]["preview_b64"], "QQ==");
    EXPECT_EQ(got[1]["id"], second);
    for (const char* key : {"conf", "pos_x", "pos_y", "detections_json", "preview_b64"})
        EXPECT_TRUE(got[1][key].is_null()) << key;

    EXPECT_EQ(
        s.err("save_frame_result", {{"projectId", "nobody"}, {"frameIndex", 1}, {"timestamp", 0}, {"hasBall", true}}),
        "Failed to save frame result: FOREIGN KEY constraint failed");
    EXPECT_EQ(
        s.err("save_frame_result", {{"projectId", id}, {"frameIndex", 1.5}, {"timestamp", 0}, {"hasBall", true}}),
        "invalid args `frameIndex` for command `save_frame_result`: invalid type: floating point `1.5`, expected i64");
}

TEST(PlayArea, ReadsBackOnlyWhenAllFourValuesAreStored) {
    StoreFixture s;
    const std::string id = s.create();
    EXPECT_TRUE(s.ok("get_poi", {{"id", id}}).is_null());
    EXPECT_EQ(s.ok("get_project", {{"id", id}})["has_poi"], false);
    EXPECT_TRUE(s.ok("save_poi", {{"id", id}, {"x", 10.5}, {"y", -2}, {"width", 640}, {"height", 360.25}}).is_null());
    // The text comparison shows that whole numbers are stored as floating point, -2 becoming -2.0,
    // and that the keys keep this order.
    EXPECT_EQ(s.ok("get_poi", {{"id", id}}).dump(), R"({"x":10.5,"y":-2.0,"width":640.0,"height":360.25})");
    EXPECT_EQ(s.ok("get_project", {{"id", id}})["has_poi"], true);

    // Clearing one of the four columns is enough for the area to count as absent, both in get_poi
    // and in the project's has_poi flag.
    s.exec("UPDATE projects SET poi_height = NULL");
    EXPECT_TRUE(s.ok("get_poi", {{"id", id}}).is_null());
    EXPECT_EQ(s.ok("get_project", {{"id", id}})["has_poi"], false);
    // Saving for an unknown project is answered like a success, but it creates nothing, as the
    // next read shows.
    EXPECT_TRUE(s.ok("save_poi", {{"id", "nobody"}, {"x", 1}, {"y", 1}, {"width", 1}, {"height", 1}}).is_null());
    EXPECT_TRUE(s.ok("get_poi", {{"id", "nobody"}}).is_null());
}

TEST(SaveFrameResults, APreparationFailureAnswersTheDescriptionAlone) {
    StoreFixture s;
    const std::string id = s.create();
    s.exec("DROP TABLE frame_results");
    // With the table gone the insert can't even be prepared, so the message lacks the "Failed to
    // save frame result" prefix that a failing insert gets.
    EXPECT_EQ(s.err("save_frame_results", {{"projectId", id}, {"rows", rows({1})}}), "no such table: frame_results");
    EXPECT_FALSE(s.in_transaction());
    EXPECT_EQ(s.err("get_frame_results", {{"projectId", id}}), "no such table: frame_results");
    EXPECT_EQ(s.err("get_last_frame_index", {{"projectId", id}}), "no such table: frame_results");
}

// Batches sent side by side from runtime workers are each written whole, one after another.
TEST(SaveFrameResults, ConcurrentBatchesAreSerialisedWhole) {
    StoreFixture s;
    const std::string id = s.create();
    std::vector<std::future<app::Answer>> answers;
    for (std::int64_t batch = 0; batch < 6; ++batch) {
        // Frame numbers carry their batch: batch 2 holds 2000 to 2039, and dividing by 1000 below
        // gives 2 again.
        json batch_rows = json::array();
        for (std::int64_t i = 0; i < 40; ++i)
            batch_rows.push_back({{"frameIndex", batch * 1000 + i}, {"timestamp", 0}, {"hasBall", false}});
        // The callback shares ownership of the promise, which therefore outlives this loop
        // iteration if the answer arrives later.
        auto promise = std::make_shared<std::promise<app::Answer>>();
        answers.push_back(promise->get_future());
        ASSERT_TRUE(s.router.dispatch("save_frame_results", {{"projectId", id}, {"rows", batch_rows}}, {},
                                      [promise](app::Answer a) { promise->set_value(std::move(a)); }));
        s.ok("get_last_frame_index", {{"projectId", id}});  // main-thread work meanwhile
    }
    for (auto& answer : answers) {
        auto r = answer.get();
        EXPECT_TRUE(r.has_value()) << r.error();
    }
    // Within each batch the row ids follow each other without a row of another batch between.
    std::map<std::int64_t, std::vector<std::int64_t>> ids_by_batch;
    for (const json& f : s.ok("get_frame_results", {{"projectId", id}}))
        ids_by_batch[f["frame_index"].get<std::int64_t>() / 1000].push_back(f["id"]);
    ASSERT_EQ(ids_by_batch.size(), 6u);
    for (const auto& [batch, ids] : ids_by_batch) {
        ASSERT_EQ(ids.size(), 40u) << batch;
        // Forty consecutive ids, such as 41 to 80, differ by 39 from first to last. A row of
        // another batch in between would widen the gap.
        EXPECT_EQ(ids.back() - ids.front(), 39) << batch;
    }
}
