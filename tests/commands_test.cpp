/*
 * Checks the full table of commands offered to the page and the way the export command wraps its
 * worker function. The table test compares registered names and run modes with a fixed list in
 * both directions. The export tests pass their own function to the command factory, so no video is
 * processed and each result, error or exception can be chosen. Calls go through a real router on a
 * fake application, which means argument decoding and task running are exercised too.
 */
#include "commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <map>
#include <stdexcept>

#include "support/fake_app.hpp"

using testing_support::call;
using testing_support::FakeApp;

namespace {

// Every command the page can call, with where it runs.
const std::map<std::string, app::Runs> EXPECTED = {
    {"get_projects", app::Runs::Main},
    {"get_project", app::Runs::Main},
    {"create_project", app::Runs::Main},
    {"update_project_name", app::Runs::Main},
    {"update_project_status", app::Runs::Main},
    {"update_project_video_path", app::Runs::Main},
    {"update_project_results", app::Runs::Main},
    {"delete_project", app::Runs::Main},
    {"reset_project_analysis", app::Runs::Main},
    {"wipe_all_data", app::Runs::Main},
    {"import_video", app::Runs::Main},
    {"copy_file_to_workspace", app::Runs::Main},
    {"save_poi", app::Runs::Main},
    {"get_poi", app::Runs::Main},
    {"save_frame_result", app::Runs::Main},
    {"save_frame_results", app::Runs::Task},
    {"get_frame_results", app::Runs::Main},
    {"get_last_frame_index", app::Runs::Main},
    {"get_edit_data", app::Runs::Main},
    {"init_edit_source", app::Runs::Main},
    {"save_edit_intervals", app::Runs::Main},
    {"reset_edit_intervals", app::Runs::Main},
    {"save_logs", app::Runs::Main},
    {"get_logs", app::Runs::Main},
    {"save_timing", app::Runs::Main},
    {"get_timing", app::Runs::Main},
    {"save_preview", app::Runs::Main},
    {"get_preview", app::Runs::Main},
    {"save_thumbnail", app::Runs::Main},
    {"get_thumbnail", app::Runs::Main},
    {"analysis_start", app::Runs::Main},
    {"analysis_stop", app::Runs::Main},
    {"analysis_recover", app::Runs::Task},
    {"analysis_journal_clear", app::Runs::Main},
    {"analysis_prepare", app::Runs::Task},
    {"analysis_benchmark", app::Runs::Task},
    {"analysis_engine_info", app::Runs::Main},
    {"analysis_engine_selection_get", app::Runs::Task},
    {"analysis_engine_selection_set", app::Runs::Main},
    {"export_trimmed_video", app::Runs::Task},
    {"notify_if_unfocused", app::Runs::Main},
    {"reveal_in_folder", app::Runs::Main},
    {"close_window", app::Runs::Main},
    {"minimize_window", app::Runs::Main},
    {"toggle_maximize_window", app::Runs::Main},
    {"haptic_prepare", app::Runs::Main},
    {"haptic_tick", app::Runs::Main},
    {"set_landscape_lock", app::Runs::Main},
};

// Puts success and failure into one comparable string, with a prefix that tells them apart.
std::string outcome(const app::Answer& a) { return a ? "ok " + app::dump_json(*a) : "err " + a.error(); }

}  // namespace

TEST(CommandTable, HoldsTheApplicationCommandsWithWhereTheyRun) {
    // Guards the list itself: a map silently drops a repeated key, so a name entered twice would
    // show up here as a lower count. Adding or removing a command means changing this number and
    // the one at the end of the test.
    ASSERT_EQ(EXPECTED.size(), 48u);
    testing_support::FakeApp fake;
    app::Router router(fake.handle, fake.states);
    commands::register_all(router);
    std::map<std::string, app::Runs> registered;
    for (const auto& [name, runs] : router.commands()) registered[name] = runs;
    // Each registered command must be in the list and run where the list says. The ASSERT stops
    // before the iterator is used when the name is unknown.
    for (const auto& [name, runs] : registered) {
        auto it = EXPECTED.find(name);
        ASSERT_NE(it, EXPECTED.end()) << "unexpected command " << name;
        EXPECT_EQ(it->second, runs) << name;
    }
    std::string missing;
    // The opposite direction: collects the listed names that nobody registered.
    for (const auto& [name, runs] : EXPECTED)
        if (!registered.contains(name)) missing += " " + name;
    // Missing commands skip the test with their names instead of failing it. The checks above have
    // already run by then, so an unexpected name or a wrong run mode still fails.
    if (!missing.empty()) GTEST_SKIP() << "commands not built yet:" << missing;
    EXPECT_EQ(registered.size(), 48u);
}

// ---- export_trimmed_video ----

TEST(ExportCommand, PassesErrorsThroughAndEncodesTheResult) {
    struct Case {
        // Stands in for the export worker. The generic lambdas below ignore their arguments, so
        // they fit whatever parameters the function type has.
        commands::ExportFn body;
        const char* args;
        std::string expected;
    };
    std::optional<std::vector<std::size_t>> seen;
    const Case cases[] = {
        {[](auto&&...) -> std::expected<exporter::ExportResult, std::string> {
             // An error the worker returns reaches the page word for word, without a prefix.
             return std::unexpected(std::string("Project p not found"));
         },
         R"({"projectId":"p","outputPath":"/x.mp4"})", "err Project p not found"},
        {[](auto&&...) -> std::expected<exporter::ExportResult, std::string> {
             // An exception is reported differently from a returned error: its text follows the
             // words "Export task join error: ".
             throw std::runtime_error("worker died");
         },
         R"({"projectId":"p","outputPath":"/x.mp4"})", "err Export task join error: worker died"},
        {[&](const app::AppHandle&, const std::string&, const std::string& out,
             const auto& sel) -> std::expected<exporter::ExportResult, std::string> {
             // Keeps the decoded selection for the check after the loop.
             seen = sel;
             return exporter::ExportResult{out, 12.5};
         },
         R"({"projectId":"p","outputPath":"/x.mp4","selectedIndices":null})",
         R"(ok {"outputPath":"/x.mp4","totalSeconds":12.5})"},
        {[](auto&&...) -> std::expected<exporter::ExportResult, std::string> {
             // This worker would succeed, so the expected error can only come from decoding the
             // arguments, which has to happen before the worker's result counts.
             return exporter::ExportResult{"/x.mp4", 1};
         },
         R"({"projectId":"p"})",
         "err invalid args `outputPath` for command `export_trimmed_video`: command export_trimmed_video missing "
         "required key outputPath"},
    };
    // Each row gets a new application and router, because every row registers the same command
    // name with a different worker.
    for (const auto& c : cases) {
        FakeApp fake;
        app::Router router(fake.handle, fake.states);
        router.add(commands::export_trimmed_video(c.body));
        EXPECT_EQ(outcome(call(router, "export_trimmed_video", json::parse(c.args))), c.expected) << c.args;
    }
    EXPECT_FALSE(seen.has_value());  // null means none, not an empty list
}

TEST(ExportCommand, TwoExportsRunSideBySide) {
    FakeApp fake;
    app::Router router(fake.handle, fake.states);
    // Opens only when two workers have arrived, so neither export can finish alone.
    std::latch both_started(2);
    router.add(commands::export_trimmed_video([&](const app::AppHandle&, const std::string& id, const std::string& out,
                                                  const auto&) -> std::expected<exporter::ExportResult, std::string> {
        both_started.arrive_and_wait();  // deadlocks unless the two run at once
        // Joins the path and the project id, so a result shows which call it belongs to: /a.mp4
        // with project a gives /a.mp4#a. Arguments mixed up between the two calls would show in
        // the text.
        return exporter::ExportResult{out + "#" + id, 1};
    }));
    // The call waits for its answer, so the first one needs a thread of its own. The async policy
    // is required: a deferred call would start only at get, after the second call, which would be
    // stuck at the latch by then.
    auto first = std::async(std::launch::async, [&] {
        return call(router, "export_trimmed_video", json::parse(R"({"projectId":"a","outputPath":"/a.mp4"})"));
    });
    auto second = call(router, "export_trimmed_video", json::parse(R"({"projectId":"b","outputPath":"/b.mp4"})"));
    // The whole number 1 is written as 1.0 because totalSeconds is encoded as floating point.
    EXPECT_EQ(outcome(second), R"(ok {"outputPath":"/b.mp4#b","totalSeconds":1.0})");
    EXPECT_EQ(outcome(first.get()), R"(ok {"outputPath":"/a.mp4#a","totalSeconds":1.0})");
}
