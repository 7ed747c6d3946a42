/*
 * Checks the commands that keep a project's files in its workspace folder: preview and thumbnail
 * pictures, the timing and the logs. Most tests save through a command, look at the bytes on disk
 * and read them back through the matching get command; others plant a damaged file first to see
 * how reading fails. Each case starts with its own StoreFixture where leftovers would matter. The
 * last tests cover reads of projects that have no files and ids that would lead out of the
 * workspace.
 */
#include <gtest/gtest.h>

#include "store/files.hpp"
#include "store_fixture.hpp"

using namespace std::string_literals;

using store_testing::read_bytes;
using store_testing::StoreFixture;
using store_testing::write_bytes;
namespace fs = std::filesystem;

namespace {

// The preview and thumbnail commands follow the same contract, so the tests run once per row. key
// is the argument that carries the Base64 text, file the name inside the project folder, and noun
// the word used in error messages.
struct Picture {
    const char* save;
    const char* get;
    const char* key;
    const char* file;
    const char* noun;
};
const std::vector<Picture> PICTURES{{"save_preview", "get_preview", "previewB64", "preview.png", "preview"},
                                    {"save_thumbnail", "get_thumbnail", "thumbnailB64", "thumb.jpg", "thumbnail"}};

}  // namespace

TEST(PictureFiles, StoreTheDecodedBytesAndAnswerThemAsBase64) {
    for (const Picture& pic : PICTURES) {
        SCOPED_TRACE(pic.save);
        StoreFixture s;
        const fs::path file = s.project_dir("p1") / pic.file;
        EXPECT_TRUE(s.ok(pic.save, {{"projectId", "p1"}, {pic.key, "/9j/4AAQ"}}).is_null());
        // Eight Base64 characters decode to six bytes. The s suffix keeps the zero byte; a plain C
        // string would end after the first four.
        EXPECT_EQ(read_bytes(file), "\xff\xd8\xff\xe0\x00\x10"s);
        EXPECT_EQ(s.ok(pic.get, {{"projectId", "p1"}}), "/9j/4AAQ");

        // An empty text is a valid picture of zero bytes. It reads back as "", which differs from
        // the null answered when nothing was saved.
        EXPECT_TRUE(s.ok(pic.save, {{"projectId", "p1"}, {pic.key, ""}}).is_null());
        EXPECT_EQ(fs::file_size(file), 0u);
        EXPECT_EQ(s.ok(pic.get, {{"projectId", "p1"}}), "");
    }
}

TEST(PictureFiles, ARefusedTextWritesNothingButTheFolder) {
    struct Case {
        std::string text;
        std::string reason;
    };
    // The decoder is strict. "QUI" lacks its padding, the line break is byte 10 at offset 4, and
    // the colon of the data URL is byte 58 at offset 4. In "QR==" the R stands for 17, binary
    // 010001, whose last four bits belong to no output byte and must be zero, so byte 82 at offset
    // 1 is refused.
    const std::vector<Case> cases{
        {"QUI", "Invalid padding"},
        {"QUJD\nQUJD", "Invalid symbol 10, offset 4."},
        {"QR==", "Invalid last symbol 82, offset 1."},
        {"data:image/jpeg;base64,QUJD", "Invalid symbol 58, offset 4."},
    };
    for (const Picture& pic : PICTURES) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pic.save) + " " + c.text);
            StoreFixture s;
            EXPECT_EQ(s.err(pic.save, {{"projectId", "p1"}, {pic.key, c.text}}),
                      std::string("Failed to decode ") + pic.noun + ": " + c.reason);
            // The folder is made before the text is decoded, and the picture file is not created
            // until decoding succeeds.
            EXPECT_TRUE(fs::is_directory(s.project_dir("p1")));
            EXPECT_TRUE(fs::is_empty(s.project_dir("p1")));
        }
        StoreFixture s;
        // "QUJD" decodes to "ABC", the picture that has to survive the refused save.
        s.ok(pic.save, {{"projectId", "p1"}, {pic.key, "QUJD"}});
        EXPECT_FALSE(s.call(pic.save, {{"projectId", "p1"}, {pic.key, "QUI"}}).has_value());
        EXPECT_EQ(read_bytes(s.project_dir("p1") / pic.file), "ABC") << "a refused text keeps the old picture";
    }
}

TEST(Timing, WrittenAsAFloatingPointNumber) {
    StoreFixture s;
    const fs::path file = s.project_dir("p1") / "timing.json";
    // A whole number goes in, but the file must hold 12.0 and not 12.
    s.ok("save_timing", {{"projectId", "p1"}, {"elapsedSecs", 12}});
    EXPECT_EQ(read_bytes(file), R"({"elapsedSeconds":12.0})");
    EXPECT_EQ(s.ok("get_timing", {{"projectId", "p1"}}), 12.0);
    s.ok("save_timing", {{"projectId", "p1"}, {"elapsedSecs", 42.5}});
    EXPECT_EQ(read_bytes(file), R"({"elapsedSeconds":42.5})");
    EXPECT_EQ(s.ok("get_timing", {{"projectId", "p1"}}), 42.5);
    // The listing must match exactly, so any extra file in the folder fails the test.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(s.project_dir("p1"))) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"timing.json"}) << "no temporary file stays behind";
}

TEST(Timing, ReadsOnlyANumberUnderElapsedSeconds) {
    struct Case {
        std::string content;
        json answer;
    };
    // Valid JSON without a number under elapsedSeconds, even when it is not an object, answers
    // null and is no error.
    const std::vector<Case> cases{
        {R"({"elapsedSeconds":7})", 7.0},
        {R"({"other":1,"elapsedSeconds":1e3})", 1000.0},
        {R"({"elapsedSeconds":"x"})", nullptr},
        {R"({"elapsedSeconds":null})", nullptr},
        {R"({"elapsed":3})", nullptr},
        {"[1]", nullptr},
        {"5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        StoreFixture s;
        write_bytes(s.project_dir("p1") / "timing.json", c.content);
        const json got = s.ok("get_timing", {{"projectId", "p1"}});
        EXPECT_EQ(got, c.answer);
        // JSON numbers compare by value, so an integer 7 would equal 7.0. The type needs its own
        // check.
        if (!c.answer.is_null()) {
            EXPECT_TRUE(got.is_number_float());
        }
    }
}

TEST(Timing, FailuresToRead) {
    StoreFixture s;
    write_bytes(s.project_dir("p1") / "timing.json", "garbage");
    const std::string parse = s.err("get_timing", {{"projectId", "p1"}});
    EXPECT_NE(parse.find("parse error"), std::string::npos) << parse;
    // Searching backwards from position 0 can match only at the start, so this tests for a missing
    // "Failed" prefix.
    EXPECT_EQ(parse.rfind("Failed", 0), std::string::npos) << "the reader's message comes alone";

    // The JSON is well formed apart from the byte FF inside a string. The encoding error shows
    // that UTF-8 is checked before parsing.
    write_bytes(s.project_dir("p2") / "timing.json", "{\"elapsedSeconds\":1,\"x\":\"\xff\"}");
    EXPECT_EQ(s.err("get_timing", {{"projectId", "p2"}}), "Failed to read timing: stream did not contain valid UTF-8");

    // A directory in the place of the file makes both reading and writing fail; 21 is EISDIR on
    // Linux.
    fs::create_directories(s.project_dir("p3") / "timing.json");
    EXPECT_EQ(s.err("get_timing", {{"projectId", "p3"}}), "Failed to read timing: Is a directory (os error 21)");
    EXPECT_EQ(s.err("save_timing", {{"projectId", "p3"}, {"elapsedSecs", 1}}),
              "Failed to save timing: Is a directory (os error 21)");
}

TEST(Logs, StoredAndAnsweredVerbatim) {
    StoreFixture s;
    // The logs are plain text to the store: invalid JSON, an empty string and line breaks must all
    // come back unchanged.
    for (const std::string text : {R"([{"time":"2025-03-14T09:26:53Z","message":"[ENGINE] ok"}])", "not json at all",
                                   "", "caf\xC3\xA9\nline two"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(s.ok("save_logs", {{"projectId", "p1"}, {"logsJson", text}}).is_null());
        EXPECT_EQ(read_bytes(s.project_dir("p1") / "logs.json"), text);
        EXPECT_EQ(s.ok("get_logs", {{"projectId", "p1"}}), text);
    }
    // C3 opens a two-byte UTF-8 sequence, but "(" is not a continuation byte.
    write_bytes(s.project_dir("p1") / "logs.json", "bad \xC3(");
    EXPECT_EQ(s.err("get_logs", {{"projectId", "p1"}}), "Failed to read logs: stream did not contain valid UTF-8");
}

TEST(WorkspaceReads, AnswerNullWithoutCreatingTheFolder) {
    StoreFixture s;
    // This project has a folder with logs.json alone in it, so the other three reads meet an
    // existing folder without their file.
    s.ok("save_logs", {{"projectId", "has-other-files"}, {"logsJson", "[]"}});
    for (const char* command : {"get_timing", "get_preview", "get_thumbnail", "get_logs"}) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(s.ok(command, {{"projectId", "never-saved"}}).is_null());
        EXPECT_FALSE(fs::exists(s.project_dir("never-saved")));
        if (std::string(command) != "get_logs") {
            EXPECT_TRUE(s.ok(command, {{"projectId", "has-other-files"}}).is_null());
        }
    }
}

TEST(WorkspaceFiles, RefuseIdsThatAreNotOnePathComponent) {
    struct Case {
        const char* command;
        json extra;
        const char* prefix;
    };
    // Writers put their own text before the refusal and readers pass it on bare. import_video
    // names a source that does not exist and still reports the id, so the id is checked first.
    const std::vector<Case> cases{
        {"save_logs", {{"logsJson", "[]"}}, "Failed to create project dir: "},
        {"save_timing", {{"elapsedSecs", 1}}, "Failed to create project dir: "},
        {"save_preview", {{"previewB64", ""}}, "Failed to create project dir: "},
        {"save_thumbnail", {{"thumbnailB64", ""}}, "Failed to create project dir: "},
        {"copy_file_to_workspace", {{"srcPath", "/etc/hostname"}}, "Failed to create project dir: "},
        {"import_video", {{"path", "/nonexistent/clip.mp4"}}, "Failed to create project folder: "},
        {"get_logs", json::object(), ""},
        {"get_timing", json::object(), ""},
        {"get_preview", json::object(), ""},
        {"get_thumbnail", json::object(), ""},
    };
    for (const Case& c : cases) {
        // ".." climbs out of the workspace, "" would mean the workspace itself, and "a/b" has two
        // components. An absolute path such as "/tmp" would replace the workspace path when joined
        // to it.
        for (const std::string id : {"..", "", "a/b", "/tmp"}) {
            SCOPED_TRACE(std::string(c.command) + " id=" + id);
            StoreFixture s;
            // A file outside the workspace that no command may read or overwrite through such an
            // id.
            write_bytes(s.paths().data_dir / "logs.json", "outside");
            json args = c.extra;
            args["projectId"] = id;
            EXPECT_EQ(s.err(c.command, args), std::string(c.prefix) + "Invalid project id");
            EXPECT_EQ(read_bytes(s.paths().data_dir / "logs.json"), "outside");
            // The workspace may not exist yet; if it does, a refused id must not have left a
            // folder in it.
            EXPECT_TRUE(!fs::exists(s.workspace()) || fs::is_empty(s.workspace()));
        }
    }
}
