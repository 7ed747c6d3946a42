// The run commands through the router, with stand-in run pieces and a registry of the test's own.
#include "analysis/commands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "analysis/protocol/run_events.hpp"
#include "analysis/run/journal.hpp"
#include "analysis/run_fakes.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace {

using testing_support::call;
using testing_support::RecordingChannel;
using testing_support::TempDir;

// Builds the start request. std::nullopt as the project gives a run that belongs to no project,
// and a longer duration keeps a run alive while the test acts on it.
json request_json(std::optional<std::string> project = "p-1", double duration = 0.39) {
    return testing_support::run_request_json("/videos/match.mp4", duration, std::move(project));
}

// Waits (bounded) until `done` holds; true when it did.
template <class Done>
bool eventually(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Commands {
    testing_support::FakeApp app{false};
    TempDir resources;
    testing_support::FakeChooser chooser;
    testing_support::FakeLoader loader;
    testing_support::FakeDecoder decoder;
    std::shared_ptr<analysis::runs::Registry> registry = std::make_shared<analysis::runs::Registry>();
    std::shared_ptr<analysis::pool::Pool> pool = std::make_shared<analysis::pool::Pool>();
    std::optional<analysis::provider::ProviderChoice> cached;
    app::Router router{app.handle, app.states};

    Commands() {
        std::filesystem::create_directories(resources / "resources/model");
        std::ofstream(resources / "resources/model/velmora-rally.onnx") << "model";
        app.handle->paths.resource_dir = resources.path();
    }
    ~Commands() {
        eventually([this] { return !registry->active(); });
    }

    std::filesystem::path analysis_dir() const { return app.handle->paths.data_dir / "analysis"; }

    // Starts from the real dependencies and replaces what a test wants to control. `spawn` and
    // `recover_deadline` keep their real values unless a test changes them in the returned copy
    // and registers the commands itself instead of calling install().
    analysis::RunCommandDeps deps() {
        analysis::RunCommandDeps d = analysis::real_run_command_deps();
        d.registry = registry;
        d.run.choose = chooser.chooser();
        d.run.loader = loader.loader();
        d.run.pool = pool;
        d.run.diagnostic = [] { return false; };
        d.run.forced_sessions = [] { return std::nullopt; };
        d.run.diagnostic_lines = [] { return std::vector<std::string>{}; };
        d.run.start_decoder = decoder.starter();
        // `cached` is read through `this` at the time of the call, so a test can set the cached
        // choice after install().
        d.cached_choice = [this](const std::filesystem::path&, const std::filesystem::path&) { return cached; };
        return d;
    }
    void install() { analysis::add_analysis_commands(router, deps()); }

    // Starts a run; its events are recorded on the returned channel.
    std::pair<app::Answer, std::shared_ptr<RecordingChannel>> start(json request = request_json()) {
        auto channel = std::make_shared<RecordingChannel>();
        app::CallSite site;
        site.open_channel = [channel](const json&) -> app::ChannelPtr { return channel; };
        auto answer = call(router, "analysis_start", {{"request", std::move(request)}, {"onEvent", {{"id", 1}}}}, site);
        return {answer, channel};
    }
    bool idle() {
        return eventually([this] { return !registry->active(); });
    }
};

// Looks at what has been recorded so far and does not wait, so call it once the event must be
// there, for example after idle().
bool has_type(const std::shared_ptr<RecordingChannel>& channel, const std::string& type) {
    for (const auto& e : channel->snapshot())
        if (e.value("type", "") == type) return true;
    return false;
}

TEST(AnalysisStart, AnswersGrowingIdsAndLeavesTheRegistryAfterTheRun) {
    Commands c;
    c.install();
    for (std::uint64_t expected : {1u, 2u}) {
        auto [answer, channel] = c.start();
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(*answer, json(expected));
        ASSERT_TRUE(c.idle());
        // The entry goes only after the run's last event.
        EXPECT_EQ(channel->snapshot().back(), analysis::run::log_event({"[ENGINE] run threads finished"}));
        EXPECT_TRUE(has_type(channel, "ended"));
    }
}

// Each block breaks the start at a different point, and the next id tells how far it got: a
// removed model or a bad request leaves it at 1, a failed thread start leaves it at 2.
TEST(AnalysisStart, FailuresBeforeTheRunAnswerTheirText) {
    {
        Commands c;
        c.install();
        // The file goes after install(), so the answer shows that the model is looked for when a
        // run is started and not at registration. Putting it back makes the next start succeed.
        std::filesystem::remove(c.resources / "resources/model/velmora-rally.onnx");
        auto [answer, channel] = c.start();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(),
                  "bundled model not found at " + (c.resources / "resources/model/velmora-rally.onnx").string());
        EXPECT_FALSE(c.registry->active());
        EXPECT_TRUE(channel->snapshot().empty());
        std::ofstream(c.resources / "resources/model/velmora-rally.onnx") << "model";
        EXPECT_EQ(*c.start().first, json(1));  // no id was spent
    }
    // No run thread: the entry goes again, and the id stays spent.
    struct SpawnFailure {
        // `fail` throws what a failed thread start would throw, and `answer` is the expected text.
        // The system_error is reported with its error number, the other exception with its what().
        std::function<void()> fail;
        std::string answer;
    } spawn_failures[] = {
        {[] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
         "Resource temporarily unavailable (os error 11)"},
        {[] { throw std::bad_alloc(); }, "std::bad_alloc"},
    };
    for (const auto& f : spawn_failures) {
        Commands c;
        auto d = c.deps();
        d.spawn = [fail = f.fail](std::string, std::function<void()>) { fail(); };
        analysis::add_analysis_commands(c.router, d);
        auto [answer, channel] = c.start();
        ASSERT_FALSE(answer) << f.answer;
        EXPECT_EQ(answer.error(), f.answer);
        EXPECT_FALSE(c.registry->active()) << f.answer;
        EXPECT_EQ(c.registry->next_id(), 2u) << f.answer;
    }
    {
        Commands c;
        c.install();
        json bad = request_json();
        bad.erase("videoPath");
        auto [answer, channel] = c.start(bad);
        ASSERT_FALSE(answer);
        EXPECT_NE(answer.error().find("missing field `videoPath`"), std::string::npos) << answer.error();
        EXPECT_EQ(c.registry->next_id(), 1u);
    }
}

TEST(AnalysisStart, AnUnexpectedFailureStillEndsTheRunAndLeavesTheRegistry) {
    Commands c;
    auto d = c.deps();
    // The return type must be spelled out: the body only throws, so the deduced type would be void
    // and would not fit the dependency.
    d.run.choose = [](auto&&...) -> std::expected<std::pair<analysis::provider::ProviderChoice, bool>, std::string> {
        throw std::runtime_error("selection exploded");
    };
    analysis::add_analysis_commands(c.router, d);
    auto [answer, channel] = c.start();
    // The start succeeds because the choice is made later, inside the run. The exception then
    // becomes the one recorded event, without the usual closing log line, and the registry entry
    // still goes.
    ASSERT_TRUE(answer);
    ASSERT_TRUE(c.idle());
    EXPECT_EQ(channel->snapshot(), std::vector<json>{analysis::run::error_event("internal error: selection exploded")});
}

TEST(AnalysisStop, StopsALiveRunAndIgnoresUnknownIds) {
    Commands c;
    // 600 frames at 30 fps match the 20 s asked for below, and the slow model keeps the run busy
    // until the stop arrives.
    c.decoder.frames = testing_support::frames_30fps(600);
    c.loader.model->delay = std::chrono::milliseconds(20);
    c.install();
    EXPECT_EQ(*call(c.router, "analysis_stop", {{"runId", 99u}}), json(nullptr));
    auto [answer, channel] = c.start(request_json("p-1", 20));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(channel->wait_for([](const json& e) { return e["type"] == "results"; }));
    EXPECT_EQ(*call(c.router, "analysis_stop", {{"runId", *answer}}), json(nullptr));
    ASSERT_TRUE(c.idle());
    EXPECT_TRUE(has_type(channel, "stopped")) << json(channel->snapshot()).dump();
    EXPECT_EQ(*call(c.router, "analysis_stop", {{"runId", *answer}}), json(nullptr));  // finished: ignored
}

TEST(AnalysisRecover, StopsTheProjectsLiveRunsAndReportsThatOneWasAlive) {
    Commands c;
    c.decoder.frames = testing_support::frames_30fps(600);
    c.loader.model->delay = std::chrono::milliseconds(300);
    c.install();
    std::vector<std::string> records;
    // The sink refers to the local `records`, so it has to be taken off again before the test
    // returns.
    util::log::set_sink([&](util::log::Level, std::string_view, std::string_view m) { records.emplace_back(m); });

    // No live run.
    EXPECT_EQ(*call(c.router, "analysis_recover", {{"projectId", "p-1"}}),
              json::parse(R"({"alive":false,"journal":null})"));

    // A run of another project and one without a project are not found.
    auto [other, other_events] = c.start(request_json("p-2", 20));
    auto [anonymous, anonymous_events] = c.start(request_json(std::nullopt, 20));
    auto [mine, mine_events] = c.start(request_json("p-1", 20));
    ASSERT_TRUE(other && anonymous && mine);
    auto answer = call(c.router, "analysis_recover", {{"projectId", "p-1"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json::parse(R"({"alive":true,"journal":null})"));
    // No wait is needed here: recover itself waited for the run to end, as `ended: true` in the
    // log line confirms.
    EXPECT_TRUE(has_type(mine_events, "stopped"));
    EXPECT_TRUE(c.registry->active());  // the other two still run
    EXPECT_EQ(records, std::vector<std::string>{"[analysis] recover p-1: live run stopped (ended: true)"});
    EXPECT_EQ(*call(c.router, "analysis_recover", {{"projectId", "unknown"}}),
              json::parse(R"({"alive":false,"journal":null})"));
    // Both runs cover 20 s with a slow model, so stopping them spares the destructor a long wait.
    call(c.router, "analysis_stop", {{"runId", *other}});
    call(c.router, "analysis_stop", {{"runId", *anonymous}});
    util::log::set_sink({});
}

TEST(AnalysisRecover, ARunThatOutlastsTheWaitIsStillReportedAlive) {
    Commands c;
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The model call blocks until `release` is set, so the run cannot react to a stop. The lambda
    // shares ownership of the flag because it is called on another thread.
    c.loader.model->on_call = [release](int) {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto d = c.deps();
    d.recover_deadline = std::chrono::milliseconds(150);
    analysis::add_analysis_commands(c.router, d);
    std::vector<std::string> records;
    util::log::set_sink([&](util::log::Level, std::string_view, std::string_view m) { records.emplace_back(m); });
    auto [run, events] = c.start();
    // Once a model call has begun the run is stuck, so the 150 ms of the recover deadline must run
    // out.
    ASSERT_TRUE(eventually([&] { return c.loader.model->calls > 0; }));
    EXPECT_EQ(*call(c.router, "analysis_recover", {{"projectId", "p-1"}}),
              json::parse(R"({"alive":true,"journal":null})"));
    EXPECT_EQ(records, std::vector<std::string>{"[analysis] recover p-1: live run stopped (ended: false)"});
    EXPECT_TRUE(c.registry->active());
    *release = true;
    // The stop request outlives the expired wait: once the model call returns, the run ends as
    // stopped and leaves the registry.
    ASSERT_TRUE(c.idle());
    EXPECT_TRUE(has_type(events, "stopped"));
    util::log::set_sink({});
}

TEST(AnalysisRecover, AnswersTheJournalDigestAndJournalClearRemovesIt) {
    Commands c;
    c.install();
    const std::filesystem::path file = analysis::journal::path(c.analysis_dir(), "p/1");
    EXPECT_EQ(*call(c.router, "analysis_journal_clear", {{"projectId", "p/1"}}), json(nullptr));  // no file
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"type":"header","startFrame":3,"startTime":0.2})"
                           "\n"
                        << R"({"type":"results","frames":[{"frameIdx":3}]})"
                           "\n"
                        << R"({"type":"interrupted","reason":"reload"})"
                           "\n";
    EXPECT_EQ(*call(c.router, "analysis_recover", {{"projectId", "p/1"}}),
              json::parse(R"({"alive":false,"journal":{"startFrame":3,"startTime":0.2,"frames":[{"frameIdx":3}],)"
                          R"("end":{"type":"interrupted","reason":"reload"}}})"));
    EXPECT_EQ(*call(c.router, "analysis_journal_clear", {{"projectId", "p/1"}}), json(nullptr));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(*call(c.router, "analysis_recover", {{"projectId", "p/1"}}),
              json::parse(R"({"alive":false,"journal":null})"));

    // Any other removal failure is only logged.
    std::vector<std::string> records;
    util::log::set_sink([&](util::log::Level, std::string_view, std::string_view m) { records.emplace_back(m); });
    std::filesystem::create_directories(file);
    std::ofstream(file / "inside") << "x";
    EXPECT_EQ(*call(c.router, "analysis_journal_clear", {{"projectId", "p/1"}}), json(nullptr));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].starts_with("[analysis] journal removal failed: ")) << records[0];
    EXPECT_TRUE(records[0].ends_with(")")) << records[0];
    util::log::set_sink({});
}

TEST(AnalysisPrepare, LoadsTheCachedChoiceOnceAndNeverDuringARunOrWithoutACache) {
    Commands c;
    c.chooser.answer = testing_support::cpu_choice(2);  // what the runs find cached, too
    c.install();
    EXPECT_EQ(*call(c.router, "analysis_prepare"), json(nullptr));  // no cached choice
    EXPECT_EQ(c.loader.count(), 0);

    c.cached = testing_support::cpu_choice(2);
    auto release = std::make_shared<std::atomic<bool>>(false);
    c.loader.model->on_call = [release](int) {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    auto [run, events] = c.start();
    ASSERT_TRUE(eventually([&] { return c.loader.model->calls > 0; }));
    const int loads_by_run = c.loader.count();
    EXPECT_EQ(*call(c.router, "analysis_prepare"), json(nullptr));  // a run is live
    EXPECT_EQ(c.loader.count(), loads_by_run);
    *release = true;
    ASSERT_TRUE(c.idle());
    c.loader.model->on_call = nullptr;

    ASSERT_TRUE(c.pool->engine);  // the run gave its engine back
    c.pool->engine.reset();
    EXPECT_EQ(*call(c.router, "analysis_prepare"), json(nullptr));
    EXPECT_EQ(c.loader.count(), loads_by_run + 2);
    ASSERT_TRUE(c.pool->engine);
    EXPECT_EQ(*call(c.router, "analysis_prepare"), json(nullptr));
    EXPECT_EQ(c.loader.count(), loads_by_run + 2);

    // The next run takes the prepared engine.
    auto [next, next_events] = c.start();
    ASSERT_TRUE(c.idle());
    EXPECT_TRUE(next_events->wait_for(
        [](const json& e) {
            return e == analysis::run::log_event(
                            {"[ENGINE] native engine: CPU, 2 inference sessions (prepared engine reused)"});
        },
        std::chrono::milliseconds(0)));
    EXPECT_EQ(c.loader.count(), loads_by_run + 2);

    std::filesystem::remove(c.resources / "resources/model/velmora-rally.onnx");
    auto missing = call(c.router, "analysis_prepare");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("bundled model not found at ")) << missing.error();
}

}  // namespace
