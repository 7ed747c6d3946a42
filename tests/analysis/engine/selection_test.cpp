/*
 * Checks how the chosen engine is stored and judged to be current. The set command stamps the
 * record with the current selection key and writes it to engine-selection.json; the get command
 * answers the stored record, the current key and whether the two keys match. The key depends on
 * the model file and the app's version, so a change in either makes the record stale, yet it is
 * still answered. The last test calls write_selection and read_selection directly, with keys of
 * its own and no app.
 */
#include <gtest/gtest.h>

#include "analysis/engine/selection.hpp"
#include "analysis/engine/selection_key.hpp"
#include "engine_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::EngineFixture;
using testing_support::read_text;
using testing_support::write_text;

// EXPECT does not leave the function, so a failed call yields null here and the caller's own
// checks still run.
json get(EngineFixture& f) {
    auto r = f.call("analysis_engine_selection_get");
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(json());
}

TEST(EngineSelectionCommands, NothingStoredAnswersNullWithTheCurrentKey) {
    EngineFixture f;
    f.place_model();
    json sel = get(f);
    // Comparing the dumped text instead of values also pins the order of the fields, which is not
    // alphabetical here, unlike in the stored file.
    EXPECT_EQ(app::dump_json(sel),
              R"({"record":null,"key":")" + analysis::selection_key(f.app()) + R"(","keyMatches":false})");
}

TEST(EngineSelectionCommands, SetWritesSortedPrettyFileAndGetMatches) {
    EngineFixture f;
    f.place_model();
    const std::string key = analysis::selection_key(f.app());
    auto set = f.call("analysis_engine_selection_set", {{"record", {{"userChoice", "native"}}}});
    ASSERT_TRUE(set.has_value()) << set.error();
    EXPECT_EQ(*set, json(nullptr));
    // The exact bytes matter: keys sorted, two spaces of indent and no newline at the end.
    EXPECT_EQ(read_text(f.analysis_dir() / "engine-selection.json"),
              "{\n  \"key\": \"" + key + "\",\n  \"userChoice\": \"native\"\n}");
    json sel = get(f);
    EXPECT_EQ(sel["record"], json({{"key", key}, {"userChoice", "native"}}));
    EXPECT_EQ(sel["key"], key);
    EXPECT_EQ(sel["keyMatches"], true);
}

// Sorting reaches objects inside arrays as well, as c and d show. The key sent with the record is
// overwritten, so a caller cannot make an old record look current.
TEST(EngineSelectionCommands, SortsEveryLevelAndReplacesThePagesKey) {
    EngineFixture f;
    const std::string key = analysis::selection_key(f.app());  // the no-model form
    json record = json::parse(R"({"z":1,"key":"stale","native":{"y":true,"b":[{"d":1,"c":2}]},"a":null})");
    ASSERT_TRUE(f.call("analysis_engine_selection_set", {{"record", record}}).has_value());
    EXPECT_EQ(read_text(f.analysis_dir() / "engine-selection.json"),
              "{\n"
              "  \"a\": null,\n"
              "  \"key\": \"" +
                  key +
                  "\",\n"
                  "  \"native\": {\n"
                  "    \"b\": [\n"
                  "      {\n"
                  "        \"c\": 2,\n"
                  "        \"d\": 1\n"
                  "      }\n"
                  "    ],\n"
                  "    \"y\": true\n"
                  "  },\n"
                  "  \"z\": 1\n"
                  "}");
    // The key has a form for the case without a model, and a record stored under it matches like
    // any other.
    EXPECT_EQ(get(f)["keyMatches"], true);
}

TEST(EngineSelectionCommands, RefusesRecordsThatAreNotObjects) {
    const json cases[] = {json::array({1}), json(3), json("native"), json(nullptr)};
    for (const json& record : cases) {
        // A new fixture for each case, so the check that no analysis folder exists proves that
        // this refusal came before anything was created.
        EngineFixture f;
        f.place_model();
        auto r = f.call("analysis_engine_selection_set", {{"record", record}});
        ASSERT_FALSE(r.has_value()) << record;
        EXPECT_EQ(r.error(), "record must be an object");
        EXPECT_FALSE(fs::exists(f.analysis_dir())) << record;
    }
    EngineFixture f;
    // A missing record is a different error from a null one: null reaches the object check in the
    // loop above, while a missing argument is turned down when the arguments are read.
    auto absent = f.call("analysis_engine_selection_set", json::object());
    ASSERT_FALSE(absent.has_value());
    EXPECT_EQ(absent.error(),
              "invalid args `record` for command `analysis_engine_selection_set`: "
              "command analysis_engine_selection_set missing required key record");
    ASSERT_TRUE(f.call("analysis_engine_selection_set", {{"record", {{"userChoice", "web"}}}}).has_value());
    const std::string stored = read_text(f.analysis_dir() / "engine-selection.json");
    EXPECT_FALSE(f.call("analysis_engine_selection_set", {{"record", json::array()}}).has_value());
    // A refused record must not disturb the one stored before it.
    EXPECT_EQ(read_text(f.analysis_dir() / "engine-selection.json"), stored);
}

// Text that cannot be parsed answers a null record. Valid JSON of an unexpected shape is answered
// as it stands, but does not match, and neither case is an error.
TEST(EngineSelectionCommands, StaleOrOddFilesNeverMatch) {
    struct Case {
        const char* name;
        std::string file;  // "{key}" stands for the current key
        json record;       // expected answer's record ("{key}" likewise)
    };
    const Case cases[] = {
        {"array", "[1]", json::array({1})},
        {"number", "7", json(7)},
        {"garbage", "{\"key\": ", json(nullptr)},
        {"not UTF-8", "{\"key\": \"\xff\"}", json(nullptr)},
        {"empty", "", json(nullptr)},
        {"other version", R"({"key":"{key}-old","userChoice":"web"})",
         json({{"key", "{key}-old"}, {"userChoice", "web"}})},
        {"key not text", R"({"key":1})", json({{"key", 1}})},
        {"no key", R"({"userChoice":"web"})", json({{"userChoice", "web"}})},
    };
    for (const Case& c : cases) {
        EngineFixture f;
        f.place_model();
        const std::string key = analysis::selection_key(f.app());
        // Each search starts again from the front, so the loop ends only because the key does not
        // itself contain the placeholder. The 5 is the placeholder's length.
        auto fill = [&](std::string s) {
            for (auto at = s.find("{key}"); at != std::string::npos; at = s.find("{key}")) s.replace(at, 5, key);
            return s;
        };
        write_text(f.analysis_dir() / "engine-selection.json", fill(c.file));
        json sel = get(f);
        // The expected record goes through text so that the same placeholder replacement serves
        // both sides.
        json want = json::parse(fill(app::dump_json(c.record)));
        EXPECT_EQ(sel["record"], want) << c.name;
        EXPECT_EQ(sel["key"], key) << c.name;
        EXPECT_EQ(sel["keyMatches"], false) << c.name;
    }
}

TEST(EngineSelectionCommands, ChangingTheModelOrTheVersionMakesTheStoredRecordStale) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(EngineFixture&);
    };
    // The touched model keeps its content and gets a time 60 s later; the replaced one keeps its
    // time and gets other, longer content. The key therefore has to depend on more than the
    // modification time.
    const Case cases[] = {
        {"model touched", [](EngineFixture& f) { f.set_model_mtime(1700000060); }},
        {"model replaced", [](EngineFixture& f) { f.place_model("other weights", 1700000000); }},
        {"model removed", [](EngineFixture& f) { std::filesystem::remove(f.model()); }},
        {"new version", [](EngineFixture& f) { f.fake.handle->version = "0.2.0"; }},
    };
    for (const Case& c : cases) {
        EngineFixture f;
        f.place_model("weights", 1700000000);
        ASSERT_TRUE(f.call("analysis_engine_selection_set", {{"record", {{"userChoice", "native"}}}}).has_value());
        // The record has to match before the change, or the mismatch afterwards would prove
        // nothing.
        ASSERT_EQ(get(f)["keyMatches"], true) << c.name;
        c.change(f);
        json sel = get(f);
        EXPECT_EQ(sel["keyMatches"], false) << c.name;
        // A stale record still carries the user's choice, so the caller can decide what to do with
        // it.
        EXPECT_EQ(sel["record"]["userChoice"], "native") << c.name;
        EXPECT_NE(sel["record"]["key"], sel["key"]) << c.name;
    }
}

TEST(EngineSelectionCommands, AWriteFailureAnswersTheSystemText) {
    EngineFixture f;
    // A plain file takes the folder's place, so nothing can be created beneath it and the system
    // answers ENOTDIR, number 20.
    write_text(f.analysis_dir(), "a file where the folder should be");
    // An empty object is a valid record, so the error can come only from the write.
    auto r = f.call("analysis_engine_selection_set", {{"record", json::object()}});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Not a directory (os error 20)");
}

TEST(EngineSelectionFile, ReplacesTheWholeFileLeavingNoTemporaryBehind) {
    testing_support::TempDir dir;
    const fs::path folder = dir / "analysis";
    // The folder does not exist yet, so the write has to create it. This record is over 4096 bytes
    // long and the next one is short: overwriting in place without truncating would leave the old
    // tail behind.
    ASSERT_TRUE(analysis::write_selection(folder, {{"userChoice", "webgpu"}, {"notes", std::string(4096, 'x')}}, "k1")
                    .has_value());
    ASSERT_TRUE(analysis::write_selection(folder, {{"userChoice", "native"}}, "k2").has_value());
    EXPECT_EQ(read_text(folder / "engine-selection.json"), "{\n  \"key\": \"k2\",\n  \"userChoice\": \"native\"\n}");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // The listing holds exactly one name, so a leftover temporary file of whatever name would show
    // up.
    EXPECT_EQ(names, std::vector<std::string>{"engine-selection.json"});
    EXPECT_TRUE(analysis::read_selection(folder / "engine-selection.json", "k2").key_matches);
}

}  // namespace
