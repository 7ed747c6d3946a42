/*
 * Follows saved intervals from the project database to the list an export would use: loading the
 * stored text and the video path, parsing the text, and selecting by index. One test runs the
 * export entry point itself to pin the order of these checks. Most errors are compared as whole
 * texts, so a change of wording in the exporter shows up here.
 */
#include "export/intervals.hpp"

#include <gtest/gtest.h>

#include "export/export.hpp"
#include "export_db.hpp"

using exporter::VideoInterval;
using testing_support::FakeApp;

TEST(SavedIntervals, ReadsTheStoredListAndVideoPathWithTheirOwnTexts) {
    FakeApp fake;
    using export_fixtures::add_project;
    using export_fixtures::exec_sql;
    using export_fixtures::set_intervals;
    // Each project below puts one kind of value in the columns, so that every way of failing to
    // read them has its own row.
    add_project(fake, "ok", "/videos/match.mp4");
    set_intervals(fake, "ok", R"([{"start":1,"end":2.5,"label":"x"}])");
    add_project(fake, "nullpath", std::nullopt);
    // This makes a row whose list is NULL, which must be told apart from having no row at all, as
    // with the id "unknown".
    set_intervals(fake, "nullpath", std::nullopt);
    add_project(fake, "blob", std::nullopt);
    // A blob literal keeps its blob type in SQLite even in a text column, so the reader has to
    // refuse it by type, whatever the bytes say.
    exec_sql(fake, "INSERT INTO project_edits (project_id, intervals_json) VALUES ('blob', x'5b5d')");
    // The project was added without a path and gets a blob here, to reach the same type check in
    // the other loader.
    exec_sql(fake, "UPDATE projects SET video_path = x'00ff' WHERE id = 'blob'");
    add_project(fake, "badtext", "/v.mp4");
    // The cast changes the type to text without checking the encoding. The byte ff cannot occur in
    // UTF-8, so this value passes the type check and fails the encoding check.
    exec_sql(fake,
             "INSERT INTO project_edits (project_id, intervals_json) VALUES ('badtext', CAST(x'5bff5d' AS TEXT))");

    // Success and failure share one string per loader, since the loop compares whichever of value
    // and error came back.
    struct Case {
        std::string id;
        std::string intervals;  // the text, or the error
        std::string video;
    };
    const Case cases[] = {
        {"ok", R"([{"start":1,"end":2.5,"label":"x"}])", "/videos/match.mp4"},
        {"nullpath", "project_edits row has no intervals_json", "Project has no video_path; run the analysis first."},
        {"blob", "Failed to read intervals_json: Invalid column type Blob at index: 0, name: intervals_json",
         "Failed to read video_path: Invalid column type Blob at index: 0, name: video_path"},
        {"badtext", "Failed to read intervals_json: Invalid UTF-8 text at index: 0, name: intervals_json", "/v.mp4"},
        {"unknown", "No project_edits row for this project; nothing to export.", "Project unknown not found"},
    };
    for (const auto& c : cases) {
        // The loaders do not depend on each other: "badtext" fails here but still gives its video
        // path below.
        auto intervals = exporter::load_intervals_json(*fake.handle, c.id);
        EXPECT_EQ(intervals ? *intervals : intervals.error(), c.intervals) << c.id;
        auto video = exporter::load_project_video_path(*fake.handle, c.id);
        EXPECT_EQ(video ? *video : video.error(), c.video) << c.id;
    }
}

TEST(SavedIntervals, MissingFolderOrTablesFailWithTheirTexts) {
    // The data folder is not there yet, so the first call must fail on opening, before any query
    // is prepared.
    FakeApp fake(false);
    auto none = exporter::load_intervals_json(*fake.handle, "p");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(), "Failed to open database: unable to open database file");
    // Must come after the first check. Once the folder exists the database can be opened but has
    // no tables, so the failure moves on to preparing the query.
    std::filesystem::create_directories(fake.handle->paths.data_dir);
    auto r = exporter::load_intervals_json(*fake.handle, "p");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Failed to prepare query: no such table: project_edits");
    auto v = exporter::load_project_video_path(*fake.handle, "p");
    EXPECT_EQ(v.error(), "Failed to prepare query: no such table: projects");
}

// The projects "empty" and "bad" have no video path either, yet their errors speak of the list.
// That is what proves the list is checked first.
TEST(SavedIntervals, TheExportChecksTheListBeforeTheVideoPath) {
    FakeApp fake;
    export_fixtures::add_project(fake, "empty", std::nullopt);
    // The spaces show that an empty list is recognised by parsing, not by comparing the text with
    // "[]".
    export_fixtures::set_intervals(fake, "empty", " [ ] ");
    export_fixtures::add_project(fake, "novideo", std::nullopt);
    export_fixtures::set_intervals(fake, "novideo", R"([{"start":0,"end":1}])");
    export_fixtures::add_project(fake, "bad", std::nullopt);
    export_fixtures::set_intervals(fake, "bad", R"([{"start":1}])");
    // Stands in for the program lookup. Being called at all fails the test, and the error it
    // returns keeps a wrongly continued export from starting anything.
    auto no_programs = [](const std::string& name) -> std::expected<std::filesystem::path, std::string> {
        ADD_FAILURE() << "looked for " << name;
        return std::unexpected(std::string("no"));
    };
    const std::pair<std::string, std::string> cases[] = {
        {"empty", "No saved intervals for this project; nothing to export."},
        {"novideo", "Project has no video_path; run the analysis first."},
        {"bad", "Invalid intervals JSON: missing field `end` in element 0"},
        {"missing", "No project_edits row for this project; nothing to export."},
    };
    for (const auto& [id, want] : cases) {
        auto r =
            exporter::run_export_with(*fake.handle, id, (fake.dir / "out.mp4").string(), std::nullopt, no_programs);
        // Has to stop the test here, as reading error() is only valid when the result holds one.
        ASSERT_FALSE(r.has_value()) << id;
        EXPECT_EQ(r.error(), want) << id;
    }
    // After all four refusals there must be no event and no cache folder: bad input is turned away
    // before the export leaves a trace.
    EXPECT_TRUE(fake.events->snapshot().empty());
    EXPECT_FALSE(std::filesystem::exists(fake.dir / "cache" / "export"));
}

TEST(ParseIntervals, AcceptsOnlyAnArrayOfStartEndNumbers) {
    // An empty error means the text must parse; otherwise want is ignored.
    struct Case {
        std::string text;
        std::vector<VideoInterval> want;
        std::string error;  // a part of the error text when it fails
    };
    // Unknown keys such as label are skipped and the key order does not matter. An interval that
    // runs backwards, 3 to 1, is accepted as it stands, so parsing does not promise that start
    // lies before end. Null and quoted numbers are refused, as is anything after the closing
    // bracket.
    const Case cases[] = {
        {R"([{"start":1,"end":2.5,"label":"x"}])", {{1, 2.5}}, ""},
        {R"([{"start":3,"end":1},{"end":5,"start":4}])", {{3, 1}, {4, 5}}, ""},
        {"[]\n ", {}, ""},
        {R"([{"start":1}])", {}, "missing field `end`"},
        {R"([{"start":null,"end":1}])", {}, "`start`"},
        {R"([{"start":"1","end":2}])", {}, "`start`"},
        {R"([[1,2]])", {}, "struct Raw"},
        {R"([1])", {}, "struct Raw"},
        {R"({"start":1,"end":2})", {}, "sequence"},
        {R"([] x)", {}, "parse error"},
        {"", {}, "parse error"},
    };
    for (const auto& c : cases) {
        auto r = exporter::parse_intervals(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error();
            EXPECT_EQ(*r, c.want) << c.text;
        } else {
            ASSERT_FALSE(r.has_value()) << c.text;
            // The prefix is checked in full and the rest only in part, which leaves the JSON
            // library's own wording free to vary.
            EXPECT_TRUE(r.error().starts_with("Invalid intervals JSON: ")) << r.error();
            EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
        }
    }
}

// Selection works by position in the given list and never sorts or removes repeats.
TEST(SelectIntervals, InGivenOrderWithRepeatsAndTheFirstBadIndexNamed) {
    const std::vector<VideoInterval> three{{0, 1}, {2, 3}, {4, 5}};
    using Sel = std::optional<std::vector<std::size_t>>;
    struct Case {
        std::vector<VideoInterval> intervals;
        Sel selected;
        std::vector<VideoInterval> want;
        std::string error;
    };
    // The choice {2, 0} gives the third interval and then the first. In {1, 7, 9} index 1 is fine,
    // so 7 is the one reported. No selection means every interval, while an empty selection is a
    // choice of nothing; the vector type is spelled out there so that the optional really holds an
    // empty list. Both an empty selection and an empty source end in the same error.
    const Case cases[] = {
        {three, std::nullopt, three, ""},
        {three, Sel{{2, 0}}, {{4, 5}, {0, 1}}, ""},
        {three, Sel{{0, 0}}, {{0, 1}, {0, 1}}, ""},
        {three, Sel{{5}}, {}, "selected index 5 is out of range for 3 intervals"},
        {three, Sel{{1, 7, 9}}, {}, "selected index 7 is out of range for 3 intervals"},
        {three,
         Sel{std::vector<std::size_t>{}},
         {},
         "Selected intervals resolved to zero segments; nothing to export."},
        {{}, std::nullopt, {}, "Selected intervals resolved to zero segments; nothing to export."},
    };
    for (const auto& c : cases) {
        auto r = exporter::select_intervals(c.intervals, c.selected);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(*r, c.want);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.error);
        }
    }
}
