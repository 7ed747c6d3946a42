/*
 * Checks that a diagnostic load captures the runtime's log, writes it to ort-verbose.log and stops
 * capturing whether the load succeeds or fails. Each test first calls the helper, which runs this
 * same binary again for that one test and returns true, so the parent stops there. In the child
 * the helper returns false and the real body runs. Pending diagnostic lines are shared by the
 * whole process, so both tests empty them before loading.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "analysis/provider/diagnostic_lines.hpp"
#include "analysis/provider/environment.hpp"
#include "analysis/provider/model_runner.hpp"
#include "analysis/provider/models.hpp"
#include "analysis/provider/verbose_log.hpp"
#include "app/app_paths.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::provider::ModelRunner;
using analysis::provider::Provider;
using testing_support::read_text;
using testing_support::TempDir;

// The environment reads VELMORA_ORT_DIAG once per process, so the diagnostic checks run in a
// child process of this test binary with the variable set.
bool ran_in_child_with_diagnostics(const std::string& test) {
    // In the child the variable is already set, which also keeps it from starting a further child.
    if (analysis::provider::ort_diag_requested(app::process_env("VELMORA_ORT_DIAG"))) return false;
    TempDir out;
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string cmd =
        "VELMORA_ORT_DIAG=1 '" + self + "' --gtest_filter=" + test + " > '" + (out / "log").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    std::string log = read_text(out / "log");
    EXPECT_EQ(status, 0) << log;
    // A filter that matches no test can also end with status 0, so the count proves that the name
    // passed in still matches one.
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
    EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
    return true;
}

TEST(DiagnosticLoad, CapturesTheRuntimeLogOfTheLoadOnly) {
    if (ran_in_child_with_diagnostics("DiagnosticLoad.CapturesTheRuntimeLogOfTheLoadOnly")) return;
    TempDir data;
    auto cache = data / "analysis";  // made by the load
    analysis::provider::take_diagnostic_lines();

    auto runner = ModelRunner::load_with(testing_support::stand_in_model(), Provider::Cpu, cache, true);
    ASSERT_TRUE(runner) << runner.error();
    EXPECT_FALSE(analysis::provider::verbose_log::capturing());
    auto lines = analysis::provider::take_diagnostic_lines();
    ASSERT_EQ(lines.size(), 2u);
    // The count must start with 1 to 9, so a capture of zero lines fails here.
    const std::regex session_line("^\\[DIAG\\] CPU session: [1-9][0-9]* ORT log lines written to (.*)$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, session_line)) << lines[0];
    EXPECT_EQ(m[1].str(), (cache / "ort-verbose.log").string());
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex("^\\[DIAG\\] All nodes placed on \\[CPUExecutionProvider\\]\\. Number of nodes: [0-9]+$")))
        << lines[1];
    std::string log = read_text(cache / "ort-verbose.log");
    EXPECT_TRUE(std::regex_search(log, std::regex("^(Verbose|Info) [^ ]+"))) << log.substr(0, 200);
    EXPECT_NE(log.find("\nVerbose "), std::string::npos);
    // Entries are separated by line breaks, with none after the last.
    EXPECT_FALSE(log.ends_with("\n"));

    // Later sessions are not captured, and a plain load adds no line.
    auto plain = ModelRunner::load_with(testing_support::stand_in_model(), Provider::Cpu, cache, false);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE(plain->infer(testing_support::blank_frame(70)));
    EXPECT_TRUE(analysis::provider::take_diagnostic_lines().empty());
    // An unchanged file shows that neither the second load nor its inference wrote to the log.
    EXPECT_EQ(read_text(cache / "ort-verbose.log"), log);
}

TEST(DiagnosticLoad, AFailedLoadEndsTheCapture) {
    if (ran_in_child_with_diagnostics("DiagnosticLoad.AFailedLoadEndsTheCapture")) return;
    TempDir cache;
    analysis::provider::take_diagnostic_lines();
    struct Case {
        Provider provider;
        std::filesystem::path model;
        bool writes_log;  // the session was attempted
    };
    const Case cases[] = {
        {Provider::Directml, testing_support::stand_in_model(), false},
        {Provider::Cpu, cache / "absent.onnx", true},
    };
    for (const auto& c : cases) {
        // Both cases share one folder, so a log left by an earlier case would spoil the existence
        // check.
        std::filesystem::remove(cache / "ort-verbose.log");
        auto runner = ModelRunner::load_with(c.model, c.provider, cache.path(), true);
        ASSERT_FALSE(runner);
        EXPECT_FALSE(analysis::provider::verbose_log::capturing()) << runner.error();
        EXPECT_EQ(std::filesystem::exists(cache / "ort-verbose.log"), c.writes_log) << runner.error();
        auto lines = analysis::provider::take_diagnostic_lines();
        // Lines and log go together: the provider that is refused leaves neither, the absent model
        // leaves both.
        EXPECT_EQ(lines.empty(), !c.writes_log) << runner.error();
    }
}

}  // namespace
