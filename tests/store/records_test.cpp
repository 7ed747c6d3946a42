/*
 * Checks how SQLite rows become records and JSON, and how frame-result rows are decoded from JSON.
 * The reader tests insert raw SQL into a new database, select one row with the store's own column
 * list and pass the statement to a reader, which gives no value for a row it cannot read. The
 * decoding test needs no database: it runs a table of inputs and compares the error texts exactly.
 */
#include "store/records.hpp"

#include <gtest/gtest.h>

#include "store/db.hpp"
#include "support/temp_dir.hpp"

namespace {

// A new store in a temporary folder. Setup errors are thrown, so a test stops there instead of
// checking a database that was not prepared.
struct Db {
    // Declared before the state, so it is destroyed after it: the store is let go before its
    // folder is removed.
    testing_support::TempDir dir;
    std::unique_ptr<store::DbState> state;
    Db() {
        auto s = store::open_store(dir / "velmora.db");
        if (!s) throw std::runtime_error(s.error());
        state = std::move(*s);
    }
    // Takes the lock for this one batch and releases it on return, so a following read_one can
    // take it again.
    void exec(const char* sql) {
        auto g = state->lock();
        auto r = store::exec_batch(g->conn(), sql);
        if (!r) throw std::runtime_error(r.error());
    }
    template <class Read>
    auto read_one(const std::string& sql, Read read) {
        // The guard comes before the statement and therefore outlives it, so the connection stays
        // locked until the statement is destroyed.
        auto g = state->lock();
        auto stmt = store::prepare(g->conn(), sql);
        if (!stmt) throw std::runtime_error(stmt.error());
        if (stmt->step() != SQLITE_ROW) throw std::runtime_error("no row");
        // The reader runs while the statement still stands on its row, and its result is returned
        // by value.
        return read(stmt->get());
    }
};

}  // namespace

TEST(StoreRecords, ProjectReaderAndWriter) {
    Db db;
    // Row 'p' lacks poi_height, 'q' has every column of the play area, and 'n' sets the status to
    // NULL explicitly. Leaving the status out, as 'p' does, gives 'idle' instead.
    db.exec(
        "INSERT INTO projects (id, name, poi_x, poi_y, poi_width) VALUES ('p', 'Match', 1, 2, 3);"
        "INSERT INTO projects (id, name, poi_x, poi_y, poi_width, poi_height, results_json, created_at, updated_at) "
        "VALUES ('q', 'Full', 1, 2, 3, 4, '{}', '2025-03-14 09:26:53', '2025-03-14 09:26:54');"
        "INSERT INTO projects (id, name, status) VALUES ('n', 'No status', NULL);");
    // Ends in "id = ", so each read below appends its own quoted id.
    std::string sql = std::string("SELECT ") + store::PROJECT_COLUMNS + " FROM projects WHERE id = ";
    auto p = db.read_one(sql + "'p'", store::read_project);
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->has_poi);  // three of four set
    EXPECT_EQ(p->status, "idle");
    json pj = store::to_json(*p);
    EXPECT_TRUE(pj["progress"].is_number_float());  // stored integer 0 reads as 0.0
    EXPECT_EQ(pj["progress"].get<double>(), 0.0);

    auto q = db.read_one(sql + "'q'", store::read_project);
    ASSERT_TRUE(q.has_value());
    // Comparing the whole text also fixes the order of the keys and the form of the numbers, 0.0
    // rather than 0. The four play-area columns appear only as has_poi.
    EXPECT_EQ(
        app::dump_json(store::to_json(*q)),
        R"({"id":"q","name":"Full","video_path":null,"video_original_name":null,"status":"idle","progress":0.0,)"
        R"("has_poi":true,"results_json":"{}","created_at":"2025-03-14 09:26:53","updated_at":"2025-03-14 09:26:54"})");

    EXPECT_FALSE(db.read_one(sql + "'n'", store::read_project).has_value());  // NULL status is unreadable
}

TEST(StoreRecords, FrameResultReaderHasBallAndTypes) {
    Db db;
    // The third row's frame index of 2.5 has no exact integer form, so SQLite keeps it as a real
    // number even in an integer column.
    db.exec(
        "INSERT INTO projects (id, name) VALUES ('p', 'n');"
        "INSERT INTO frame_results (project_id, frame_index, timestamp, has_ball, conf) VALUES ('p', 1, 2, 2, 0.5);"
        "INSERT INTO frame_results (project_id, frame_index, timestamp, has_ball) VALUES ('p', 2, 3, 0);"
        "INSERT INTO frame_results (project_id, frame_index, timestamp, has_ball) VALUES ('p', 2.5, 3, 0);");
    // The ids are given out in insertion order in the new table, so 1, 2 and 3 stand for the three
    // rows above.
    std::string sql = std::string("SELECT ") + store::FRAME_RESULT_COLUMNS + " FROM frame_results WHERE id = ";
    auto a = db.read_one(sql + "1", store::read_frame_result);
    ASSERT_TRUE(a.has_value());
    // The stored value is 2: a number other than 0 and 1 counts as true as well.
    EXPECT_TRUE(a->has_ball);
    EXPECT_EQ(app::dump_json(store::to_json(*a)),
              R"({"id":1,"project_id":"p","frame_index":1,"timestamp":2.0,"has_ball":true,"conf":0.5,)"
              R"("pos_x":null,"pos_y":null,"detections_json":null,"preview_b64":null})");
    auto b = db.read_one(sql + "2", store::read_frame_result);
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(b->has_ball);
    EXPECT_FALSE(db.read_one(sql + "3", store::read_frame_result).has_value());  // fractional frame index
}

TEST(StoreRecords, TextWithInvalidUtf8IsUnreadable) {
    Db db;
    // The cast turns the bytes into text without checking them. The middle byte, ff, cannot occur
    // in UTF-8, so the name is rejected on reading and the whole row with it.
    db.exec("INSERT INTO projects (id, name) VALUES ('p', CAST(x'66ff6f' AS TEXT));");
    auto p = db.read_one(std::string("SELECT ") + store::PROJECT_COLUMNS + " FROM projects", store::read_project);
    EXPECT_FALSE(p.has_value());
}

TEST(StoreRecords, FrameResultRowDecoding) {
    struct Case {
        const char* input;
        const char* error;  // nullptr: decodes
    };
    // Rows come as objects or as arrays in field order. An array needs all six elements, so null
    // has to fill the optional places: five or seven elements are errors. 9223372036854775808 is
    // 2^63, one more than a signed 64-bit integer holds, so it is an invalid value and not an
    // invalid type. The first two cases are used again by index after the loop, so they must keep
    // their places.
    const Case cases[] = {
        {R"({"frameIndex":3,"timestamp":1,"hasBall":false})", nullptr},
        {R"({"frameIndex":3,"timestamp":1.5,"hasBall":true,"conf":0.9,"posX":null,"posY":4,"extra":"x"})", nullptr},
        {R"([3, 1, false, null, null, null])", nullptr},
        {R"({"frameIndex":3.5,"timestamp":1,"hasBall":false})", "invalid type: floating point `3.5`, expected i64"},
        {R"({"frameIndex":"3","timestamp":1,"hasBall":false})", "invalid type: string \"3\", expected i64"},
        {R"({"frameIndex":9223372036854775808,"timestamp":1,"hasBall":false})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"timestamp":1,"hasBall":true})", "missing field `frameIndex`"},
        {R"({"frameIndex":1,"hasBall":true})", "missing field `timestamp`"},
        {R"({"frameIndex":1,"timestamp":1})", "missing field `hasBall`"},
        {R"({"frameIndex":1,"timestamp":1,"hasBall":1})", "invalid type: integer `1`, expected a boolean"},
        {R"([3, 1, false, null, null])", "invalid length 5, expected struct FrameResultRow with 6 elements"},
        {R"([3, 1, false, null, null, null, 7])", "invalid length 7, expected fewer elements in array"},
        {R"("row")", "invalid type: string \"row\", expected struct FrameResultRow"},
        {R"(null)", "invalid type: null, expected struct FrameResultRow"},
    };
    for (const auto& c : cases) {
        auto r = store::decode_frame_result_row(json::parse(c.input));
        if (c.error) {
            // Ends the test here if the input decoded, because there would be no error to read on
            // the next line.
            ASSERT_FALSE(r.has_value()) << c.input;
            EXPECT_EQ(r.error(), c.error) << c.input;
        } else {
            ASSERT_TRUE(r.has_value()) << c.input << ": " << r.error();
        }
    }
    auto first = store::decode_frame_result_row(json::parse(cases[0].input));
    EXPECT_EQ(first->frame_index, 3);
    // The input has the integer 1, which is accepted for a floating-point field.
    EXPECT_EQ(first->timestamp, 1.0);
    // Optional fields missing from the object stay empty rather than becoming 0.
    EXPECT_FALSE(first->conf || first->pos_x || first->pos_y);
    auto second = store::decode_frame_result_row(json::parse(cases[1].input));
    EXPECT_EQ(second->conf, 0.9);
    // An explicit null counts the same as a missing field.
    EXPECT_FALSE(second->pos_x);
    EXPECT_EQ(second->pos_y, 4.0);
}
