/*
 * Checks the diagnostic pipeline without loading a model: messages are fed in by hand, and the log
 * file and the summary lines are compared with exact texts. The path runs from the callback or
 * append into the capture buffer, then through finish_diagnostic_load, which ends the capture,
 * writes the file and pushes lines for take_diagnostic_lines. The buffer and the pending lines are
 * global to the process. A test therefore has to start the capture before feeding it and empty old
 * lines before comparing new ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "analysis/provider/diagnostic_lines.hpp"
#include "analysis/provider/diagnostics.hpp"
#include "analysis/provider/environment.hpp"
#include "analysis/provider/verbose_log.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::provider::OrtMessage;
using analysis::provider::placement_summary;
using testing_support::read_text;
namespace verbose_log = analysis::provider::verbose_log;

// Level 0 is the one written as "Verbose" in the log file; 1 becomes "Info" and 2 "Warning".
OrtMessage verbose(std::string text) { return {"here.cc:1 Fn", std::move(text), 0}; }
OrtMessage at(std::uint8_t level, std::string text) { return {"here.cc:1 Fn", std::move(text), level}; }

// Operators are counted by the name before the parenthesis, across the whole group: two Conv from
// stem and one from head give 3, although an Add stands between them. "Session initialized" closes
// the group, and without it the warning would itself be the closing message and give no line. The
// warning also loses its trailing blank.
TEST(PlacementSummary, GroupsOperatorsUnderTheirHeaderAndKeepsWarningsOutside) {
    const std::vector<OrtMessage> messages = {
        verbose("Node placements"),     verbose("  All nodes placed on [CoreMLExecutionProvider]. Number of nodes: 5"),
        verbose("  Conv (stem/conv1)"), verbose("  Conv (stem/conv2)"),
        verbose("  Add (stem/add)"),    verbose("  Conv (head/conv)"),
        verbose("Session initialized"), at(2, "some warning text "),
    };
    EXPECT_EQ(placement_summary(messages),
              (std::vector<std::string>{
                  "[DIAG] All nodes placed on [CoreMLExecutionProvider]. Number of nodes: 5: Conv\u00D73, Add\u00D71",
                  "[DIAG] ORT: some warning text"}));
}

TEST(PlacementSummary, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<OrtMessage> messages;
        std::vector<std::string> lines;
    };
    // The header is fed with a leading blank, which the expected line no longer has.
    const std::string h = " Nodes placed on [CPUExecutionProvider]. Number of nodes: 2";
    const std::string line = "[DIAG] Nodes placed on [CPUExecutionProvider]. Number of nodes: 2";
    // An operator line needs exactly the form of two blanks, a name without blanks, one blank and
    // a parenthesis. Anything else closes the group, and a verbose line after that is dropped: in
    // "one blank closes", " Conv (a)" ends the group, so the well-formed "  Conv (b)" behind it is
    // not counted and the header stands alone. Outside a group, level 1 is dropped and level 3 is
    // kept with its surrounding white space removed, the wide blank U+3000 included.
    const Case cases[] = {
        {"header after header",
         {verbose(h), verbose("  Node(s) placed on [X]")},
         {line, "[DIAG] Node(s) placed on [X]"}},
        {"two blanks count", {verbose(h), verbose("  Conv (a)")}, {line + ": Conv\u00D71"}},
        {"one blank closes", {verbose(h), verbose(" Conv (a)"), verbose("  Conv (b)")}, {line}},
        {"a blank in the name closes", {verbose(h), verbose("  Fused Conv (a)")}, {line}},
        {"no blank before the parenthesis closes", {verbose(h), verbose("  Conv(a)")}, {line}},
        {"an error inside a group only closes it", {verbose(h), at(3, "  bad thing")}, {line}},
        {"an error outside a group is kept", {at(3, "\t bad thing \u3000")}, {"[DIAG] ORT: bad thing"}},
        {"info outside a group is dropped", {at(1, "note")}, {}},
        {"operators keep first-seen order",
         {verbose(h), verbose("  Mul (a)"), verbose("  Add (b)"), verbose("  Mul (c)")},
         {line + ": Mul\u00D72, Add\u00D71"}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(placement_summary(c.messages), c.lines) << c.name;
}

// The file keeps the messages as they came, so "careful " ends in its blank and the placement text
// keeps its leading one. The summary is stricter: the warning arrives while the placement group is
// open, so it only closes the group and adds no line of its own. Three appended messages give the
// count 3.
TEST(FinishDiagnosticLoad, WritesTheLogAndPushesTheSummary) {
    testing_support::TempDir dir;
    analysis::provider::take_diagnostic_lines();
    verbose_log::start();
    verbose_log::append({"a.cc:1 F", "Node placements", 0});
    verbose_log::append({"b.cc:2 G", " All nodes placed on [CPUExecutionProvider]. Number of nodes: 3", 0});
    verbose_log::append({"c.cc:3 H", "careful ", 2});
    analysis::provider::finish_diagnostic_load("CPU", dir.path());

    EXPECT_FALSE(verbose_log::capturing());
    EXPECT_EQ(read_text(dir / "ort-verbose.log"),
              "Verbose a.cc:1 F Node placements\n"
              "Verbose b.cc:2 G  All nodes placed on [CPUExecutionProvider]. Number of nodes: 3\n"
              "Warning c.cc:3 H careful ");
    EXPECT_EQ(analysis::provider::take_diagnostic_lines(),
              (std::vector<std::string>{
                  "[DIAG] CPU session: 3 ORT log lines written to " + (dir / "ort-verbose.log").string(),
                  "[DIAG] All nodes placed on [CPUExecutionProvider]. Number of nodes: 3",
              }));
    EXPECT_TRUE(analysis::provider::take_diagnostic_lines().empty());
}

// A capture with no messages still creates the file, and a fixed line takes the place of the
// placement summary so that the reader is told why there is none.
TEST(FinishDiagnosticLoad, AnEmptyCaptureGivesAnEmptyFileAndTheNoPlacementLine) {
    testing_support::TempDir dir;
    analysis::provider::take_diagnostic_lines();
    verbose_log::start();
    analysis::provider::finish_diagnostic_load("CPU", dir.path());
    EXPECT_TRUE(std::filesystem::exists(dir / "ort-verbose.log"));
    EXPECT_EQ(read_text(dir / "ort-verbose.log"), "");
    EXPECT_EQ(analysis::provider::take_diagnostic_lines(),
              (std::vector<std::string>{
                  "[DIAG] CPU session: 0 ORT log lines written to " + (dir / "ort-verbose.log").string(),
                  "[DIAG] ORT logged no node placement (see ort-verbose.log)",
              }));
}

TEST(FinishDiagnosticLoad, ReplacesAnOlderLogWholeInsteadOfRewritingIt) {
    testing_support::TempDir dir;
    testing_support::write_text(dir / "older.log", "Verbose old.cc:1 F from the last load");
    // Both names now refer to the same file data. Writing into ort-verbose.log in place would
    // change older.log as well, while putting a new file under the name leaves older.log alone.
    std::filesystem::create_hard_link(dir / "older.log", dir / "ort-verbose.log");
    verbose_log::start();
    verbose_log::append({"new.cc:2 G", "this load", 1});
    analysis::provider::finish_diagnostic_load("CPU", dir.path());
    analysis::provider::take_diagnostic_lines();

    EXPECT_EQ(read_text(dir / "ort-verbose.log"), "Info new.cc:2 G this load");
    // Whoever still holds the older file sees it complete, not truncated or overwritten.
    EXPECT_EQ(read_text(dir / "older.log"), "Verbose old.cc:1 F from the last load");
    // The folder listing shows that the replacement leaves no temporary file behind.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"older.log", "ort-verbose.log"}));
}

// The parent folders do not exist and are not created beforehand. The test fixes just the first
// line, which carries the full path, and leaves open what follows it.
TEST(FinishDiagnosticLoad, AnUnwritableFolderStillNamesTheLog) {
    testing_support::TempDir dir;
    analysis::provider::take_diagnostic_lines();
    verbose_log::start();
    auto missing = dir / "no" / "such";
    analysis::provider::finish_diagnostic_load("CPU", missing);
    auto lines = analysis::provider::take_diagnostic_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "[DIAG] CPU session: 0 ORT log lines written to " + (missing / "ort-verbose.log").string());
}

TEST(CaptureCallback, KeepsLocationMessageAndLevelOnlyWhileCapturing) {
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_WARNING, "onnxruntime", "", "x.cc:1", "before");
    // The call before this one must leave no trace, since "before" is missing from the messages
    // taken below.
    verbose_log::start();
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_WARNING, "onnxruntime", "", "x.cc:1", "kept");
    // These bytes are not valid UTF-8. The placeholder replaces just the field that cannot be
    // decoded: here the message, in the next call the location, where \xc3 lacks its continuation
    // byte. The other field and the level survive.
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_ERROR, "onnxruntime", "", "x.cc:2", "\xff\xfe");
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_INFO, "onnxruntime", "", "\xc3(", "ok");
    // A missing text drops the whole call.
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_ERROR, nullptr, "", "x.cc:3", "a");
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_ERROR, "onnxruntime", nullptr, "x.cc:3", "b");
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_ERROR, "onnxruntime", "", nullptr, "c");
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_ERROR, "onnxruntime", "", "x.cc:3", nullptr);
    // Taking the messages also ends the capture, which is why the call made afterwards is dropped.
    auto taken = verbose_log::take();
    EXPECT_EQ(taken, (std::vector<OrtMessage>{
                         {"x.cc:1", "kept", 2}, {"x.cc:2", "<decode error>", 3}, {"<decode error>", "ok", 1}}));
    EXPECT_FALSE(verbose_log::capturing());
    analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_WARNING, "onnxruntime", "", "x.cc:1", "after");
    EXPECT_TRUE(verbose_log::take().empty());
}

TEST(CaptureCallback, LosesNothingWhenCalledFromManyThreads) {
    constexpr int THREADS = 8, CALLS = 2000;
    verbose_log::start();
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([t] {
            std::string location = "thread " + std::to_string(t);
            // The number's text is a temporary that is gone after the statement, so the capture
            // has to hold its own copy for the checks made after the joins.
            for (int i = 0; i < CALLS; ++i)
                analysis::provider::capture_callback(nullptr, ORT_LOGGING_LEVEL_VERBOSE, "onnxruntime", "",
                                                     location.c_str(), std::to_string(i).c_str());
        });
    for (auto& t : threads) t.join();
    auto taken = verbose_log::take();
    // 8 threads with 2000 calls each must give 16000 messages; a lost or doubled one already fails
    // here.
    ASSERT_EQ(taken.size(), std::size_t{THREADS} * CALLS);
    // Each thread's messages keep their order.
    std::vector<int> next(THREADS, 0);
    for (const auto& m : taken) {
        // "thread " is 7 characters long, so the rest of the location is the thread's number.
        int t = std::stoi(m.location.substr(7));
        // next[t] is the number expected from thread t. Messages of different threads may be mixed
        // in any way, but within one thread they must run 0, 1, 2 and so on.
        EXPECT_EQ(m.message, std::to_string(next[t]++));
    }
}

// The first take clears what earlier tests in this process may have left behind; otherwise the
// exact comparison could fail.
TEST(DiagnosticLines, TakeEmptiesTheBuffer) {
    analysis::provider::take_diagnostic_lines();
    analysis::provider::push_diagnostic("one");
    analysis::provider::push_diagnostic("two");
    EXPECT_EQ(analysis::provider::take_diagnostic_lines(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(analysis::provider::take_diagnostic_lines().empty());
}

// The text is compared as it stands, without trimming, so a blank on either side of the 1 counts
// as off, just like an unset variable.
TEST(OrtDiagVariable, OnlyTheExactTextOneSwitchesDiagnosticsOn) {
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    const Case cases[] = {{"1", true},  {"1 ", false}, {" 1", false},        {"true", false},
                          {"0", false}, {"", false},   {std::nullopt, false}};
    for (const auto& c : cases)
        EXPECT_EQ(analysis::provider::ort_diag_requested(c.value), c.on) << c.value.value_or("<unset>");
}

}  // namespace
