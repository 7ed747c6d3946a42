/*
 * Tests where a project's journal lives and how its lines are condensed into one digest. path
 * turns an id into a file name in the journal directory; read goes through that file's JSON lines
 * and returns the header's start values, the collected frames and the last end record, or nothing
 * if there is no header. The read test places each file through path, so both functions must agree
 * on the location.
 */
#include "analysis/run/journal.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace {

using testing_support::TempDir;

TEST(JournalPath, KeepsLettersDigitsAndHyphensAndMakesOneUnderscorePerOtherCharacter) {
    // Characters count, not bytes: the three bytes of the euro sign give one underscore. Dots and
    // slashes are replaced as well, so ../x becomes ___x and stays inside the journal directory.
    // An empty id leaves just the extension.
    struct Case {
        std::string id;
        std::string file;
    } cases[] = {
        {"3f2a9c1e-7b4d-4e8f-9a10-5c6d7e8f9a0b", "3f2a9c1e-7b4d-4e8f-9a10-5c6d7e8f9a0b.jsonl"},
        {"a/b c", "a_b_c.jsonl"},
        {"\xC3\xA9", "_.jsonl"},  // é, two bytes
        {"x\xE2\x82\xAC"
         "y",
         "x_y.jsonl"},                    // €, three bytes
        {"\xF0\x9F\x8F\x93", "_.jsonl"},  // a four-byte character
        {"../x", "___x.jsonl"},
        {"", ".jsonl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(analysis::journal::path("/data/analysis", c.id),
                  std::filesystem::path("/data/analysis/journal") / c.file)
            << c.id;
    }
}

TEST(JournalRead, DigestOfEachKindOfFile) {
    const std::string header = R"({"type":"header","startFrame":0,"startTime":0})";
    const std::string frames8 = R"({"type":"results","frames":[0,1,2,3,4,5,6,7]})";
    // A frame may be a plain number or an object, and both must reach the digest unchanged.
    const std::string frames3 = R"({"type":"results","frames":[{"frameIdx":8},9,10]})";
    struct Case {
        const char* what;
        // The raw bytes of the file. A last line without a line break still counts. A line that is
        // not JSON is passed over, but one that is not valid UTF-8 (C3 followed by 28) stops the
        // reading, so the frame 2 and the end record after it are not seen.
        std::optional<std::string> file;  // none: no file at all
        // None without a header, even if frames and an end record are there. With one, a missing
        // startTime or end record shows as null rather than a missing key. The types stopped,
        // ended and log all count as end records.
        std::optional<json> digest;
    } cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"empty file", "", std::nullopt},
        {"frames and an end but no header", frames8 + "\n" + R"({"type":"ended"})" + "\n", std::nullopt},
        {"header only", header + "\n", json::parse(R"({"startFrame":0,"startTime":0,"frames":[],"end":null})")},
        {"header without startTime",
         R"({"type":"header","startFrame":{"k":[1]}})"
         "\n",
         json::parse(R"({"startFrame":{"k":[1]},"startTime":null,"frames":[],"end":null})")},
        {"the last header wins",
         header + "\n" +
             R"({"type":"header","startFrame":30,"startTime":2.5})"
             "\n",
         json::parse(R"({"startFrame":30,"startTime":2.5,"frames":[],"end":null})")},
        {"frames of every results line in order, CRLF lines", header + "\r\n" + frames8 + "\r\n" + frames3 + "\r\n",
         json::parse(R"({"startFrame":0,"startTime":0,"frames":[0,1,2,3,4,5,6,7,{"frameIdx":8},9,10],"end":null})")},
        {"frames that are not a list add nothing",
         header + "\n" +
             R"({"type":"results","frames":{"0":1}})"
             "\n" +
             R"({"type":"results"})"
             "\n",
         json::parse(R"({"startFrame":0,"startTime":0,"frames":[],"end":null})")},
        {"the last end record wins",
         header + "\n" +
             R"({"type":"stopped"})"
             "\n" +
             R"({"type":"ended"})"
             "\n",
         json::parse(R"({"startFrame":0,"startTime":0,"frames":[],"end":{"type":"ended"}})")},
        {"a log line is an end record",
         header + "\n" +
             R"({"type":"log","lines":["x"]})"
             "\n",
         json::parse(R"({"startFrame":0,"startTime":0,"frames":[],"end":{"type":"log","lines":["x"]}})")},
        {"lines without a text type are skipped",
         header + "\n[1,2]\n" +
             R"({"type":5})"
             "\n" +
             R"({"kind":"ended"})"
             "\nnot json\n\n" +
             R"({"type":"results","frames":[1]})",
         json::parse(R"({"startFrame":0,"startTime":0,"frames":[1],"end":null})")},
        {"an invalid UTF-8 line ends the reading",
         header + "\n" +
             R"({"type":"results","frames":[1]})"
             "\n" +
             "{\"type\":\"log\",\"x\":\"\xC3\x28\"}\n" +
             R"({"type":"results","frames":[2]})"
             "\n" +
             R"({"type":"ended"})"
             "\n",
         json::parse(R"({"startFrame":0,"startTime":0,"frames":[1],"end":null})")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string project = "p-1";
        // The journal directory is made only when there is a file to write, so the first case also
        // covers a missing directory.
        if (c.file) {
            std::filesystem::create_directories(dir / "journal");
            // Binary mode keeps the line ends as given, on platforms that would translate them as
            // well.
            std::ofstream(analysis::journal::path(dir.path(), project), std::ios::binary) << *c.file;
        }
        auto digest = analysis::journal::read(dir.path(), project);
        // Stops before either digest is dereferenced when only one of them exists.
        ASSERT_EQ(digest.has_value(), c.digest.has_value()) << c.what;
        if (digest) {
            EXPECT_EQ(*digest, *c.digest) << c.what;
            // The text also tells 0 from 0.0, which compare equal as numbers.
            EXPECT_EQ(digest->dump(), c.digest->dump()) << c.what;  // key order too
        }
    }
}

}  // namespace
