/*
 * Checks how throughput is derived from a provider choice, and runs the benchmark command from
 * call to answer. Most command tests plug FakeMachine into the fixture: its sessions advance a
 * fake clock, while selection, locking and the cache file are the real ones. The answer, the
 * progress events and the machine's counters together show whether a call benchmarked or used the
 * cache. The last test passes no tools and measures a real model file, so it checks order and
 * ranges instead of exact scores.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

#include "analysis/engine/measure.hpp"
#include "analysis/provider/cache.hpp"
#include "app/app_paths.hpp"
#include "engine_fixture.hpp"
#include "util/log.hpp"

namespace {

namespace fs = std::filesystem;
using analysis::provider::BenchmarkEntry;
using analysis::provider::Provider;
using analysis::provider::ProviderChoice;
using analysis::provider::SessionEntry;
using testing_support::EngineFixture;
using Steps = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// A CPU-only machine whose sessions take 2 ms per inference on a fake clock, run through the real
// selection (benchmark lock and provider cache included).
struct FakeMachine {
    // When set, each load fails with this text, though it still counts in loads.
    std::optional<std::string> load_error;
    std::expected<analysis::provider::ReferencePairs, std::string> reference =
        analysis::provider::ReferencePairs{{3, 0.9f}, {1, 0.7f}, {0, 0.0f}};
    // Only an inference moves this clock, by 2 ms, so timings are exact however slow the host is:
    // loading takes 0 ms and throughput is 1000 / 2.0 = 500 per second.
    std::atomic<long long> clock_ns{0};
    std::atomic<std::size_t> asked_queries{0};
    std::atomic<int> loads{0};
    std::atomic<int> live_sessions{0};
    // High-water mark of live_sessions; it stays at 1 as long as no two sessions exist at the same
    // time.
    std::atomic<int> most_live_sessions{0};
    // Runs on the loading thread before anything is counted, and may block it. It is looked up at
    // each load, so a test can set it after calling tools().
    std::function<void()> before_load = [] {};

    // The returned functions capture this machine by pointer, so it must outlive the fixture that
    // uses them; the tests declare the machine first.
    analysis::EngineTestTools tools() {
        analysis::EngineTestTools t;
        t.candidates = [] { return std::vector<Provider>{Provider::Cpu}; };
        t.select = [this](const fs::path& model, const fs::path& dir, const auto& on_start, const auto& log,
                          const auto& progress) {
            return analysis::provider::choice_or_benchmark_with(bench_tools(), model, dir, on_start, log, progress);
        };
        // Records how many queries were asked for but returns the prepared result whatever n is.
        t.reference_scores = [this](const fs::path&, const fs::path&, std::size_t n) {
            asked_queries = n;
            return reference;
        };
        return t;
    }

    analysis::provider::BenchmarkTools bench_tools() {
        using namespace analysis::provider;
        BenchmarkTools t;
        t.candidates = {Provider::Cpu};
        t.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock_ns.load())); };
        t.load = [this](Provider) -> std::expected<BenchSession, std::string> {
            before_load();
            ++loads;
            if (load_error) return std::unexpected(*load_error);
            int live = ++live_sessions;
            // Raises the maximum without losing a concurrent update. A failed exchange reloads
            // seen, so the loop ends once this thread has stored its count or another has stored
            // one at least as high.
            for (int seen = most_live_sessions; live > seen && !most_live_sessions.compare_exchange_weak(seen, live);) {
            }
            // Owns no object: a shared_ptr built from null with a deleter still runs the deleter
            // when its last copy goes. The session function holds a copy, so the count drops once,
            // when the last copy of the session is destroyed.
            auto alive = std::shared_ptr<void>(nullptr, [this](void*) { --live_sessions; });
            return BenchSession([this, alive](std::span<const float>) -> std::expected<RawOutputs, std::string> {
                clock_ns += 2'000'000;
                return RawOutputs{{2.0f, 0.0f}, {0.5f, 0.5f, 0.1f, 0.1f}, 2};
            });
        };
        // No session series can be measured here, so the 500.0 expected below has to come from the
        // time per inference.
        t.throughput = [](std::vector<BenchSession>&, std::span<const float>) {
            return std::expected<double, std::string>(std::unexpected(std::string("no series on a cpu winner")));
        };
        return t;
    }
};

// A choice whose key matches the model file as it is now, so that selection takes it from the
// cache instead of benchmarking. Call it once the model is in place.
ProviderChoice cached(const EngineFixture& f, Provider provider, std::uint64_t sessions,
                      std::vector<BenchmarkEntry> benchmark, std::vector<SessionEntry> series = {}) {
    return {analysis::provider::cache_key(f.model(), std::nullopt),
            provider,
            sessions,
            std::nullopt,
            std::move(benchmark),
            std::move(series)};
}

TEST(EngineThroughput, FollowsTheSessionSeriesThenTheProvidersTime) {
    struct Case {
        const char* name;
        ProviderChoice choice;
        std::optional<double> throughput;  // none: refused
    };
    // The series entry for the chosen session count wins: 2 sessions give 170.0, not the higher
    // 175.0 of 3 sessions nor 1000 / 4.0 = 250. Without such an entry the chosen provider's time
    // counts: 1000 / 8.0 = 125, passing over the faster CPU entry. Only the provider's first entry
    // is consulted, so a skipped one refuses even when a timed one follows.
    const Case cases[] = {
        {"series entry of the chosen count",
         {"", Provider::CoremlGpu, 2, {}, {{Provider::CoremlGpu, 4.0, ""}}, {{1, 90.0}, {2, 170.0}, {3, 175.0}}},
         170.0},
        {"no series entry for the count: provider time",
         {"", Provider::CoremlGpu, 3, {}, {{Provider::Cpu, 1.0, ""}, {Provider::CoremlGpu, 8.0, ""}}, {{1, 90.0}}},
         125.0},
        {"cpu winner without a series", {"", Provider::Cpu, 1, {}, {{Provider::Cpu, 4.0, ""}}, {}}, 250.0},
        {"first entry of the provider has no time",
         {"", Provider::Cpu, 1, {}, {{Provider::Cpu, std::nullopt, "skipped"}, {Provider::Cpu, 4.0, ""}}, {}},
         std::nullopt},
        {"no entry of the provider", {"", Provider::Cpu, 1, {}, {{Provider::CoremlAne, 4.0, ""}}, {}}, std::nullopt},
        {"nothing measured", {"", Provider::Cpu, 1, {}, {}, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = analysis::choice_throughput(c.choice);
        if (c.throughput) {
            ASSERT_TRUE(r.has_value()) << c.name;
            EXPECT_DOUBLE_EQ(*r, *c.throughput) << c.name;
        } else {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), "no throughput measured for the chosen provider") << c.name;
        }
    }
}

TEST(EngineBenchmarkCommand, BenchmarksOnceThenAnswersFromTheCache) {
    FakeMachine machine;
    EngineFixture f(machine.tools());
    f.place_model();
    std::vector<std::tuple<util::log::Level, std::string, std::string>> records;
    // The sink may be called from the thread that runs the command, so the records are locked.
    std::mutex records_mu;
    util::log::set_sink([&](util::log::Level level, std::string_view target, std::string_view message) {
        std::lock_guard lock(records_mu);
        records.emplace_back(level, std::string(target), std::string(message));
    });

    auto first = f.call("analysis_benchmark");
    // Removed before the first ASSERT, which could leave the test while the sink still refers to
    // its local variables.
    util::log::set_sink({});
    ASSERT_TRUE(first.has_value()) << first.error();
    // Scores are written with float precision: 0.9f appears as 0.9, not as the longer digits of
    // its value as a double.
    EXPECT_EQ(app::dump_json(*first), R"({"provider":"CPU","sessions":1,"throughput":500.0,"benchmarked":true,)"
                                      R"("reference":[{"query":3,"score":0.9},{"query":1,"score":0.7},)"
                                      R"({"query":0,"score":0.0}]})");
    // The last two pairs also come with a cached answer, as the second call shows; the three
    // before them belong to the benchmark.
    EXPECT_EQ(f.progress(), (Steps{{1, 6}, {2, 6}, {5, 6}, {5, 6}, {6, 6}}));
    EXPECT_EQ(machine.asked_queries, 10u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(std::get<0>(records[0]), util::log::Level::Info);
    EXPECT_EQ(std::get<1>(records[0]), "analysis");
    EXPECT_EQ(std::get<2>(records[0]),
              "[ENGINE] benchmark CPU: 2.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)");
    EXPECT_TRUE(fs::exists(f.analysis_dir() / "ep-cache.json"));

    // Events accumulate over the fixture's life, so they are cleared to see the second call's
    // steps alone.
    f.fake.events->events.clear();
    auto second = f.call("analysis_benchmark");
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ((*second)["benchmarked"], false);
    EXPECT_EQ((*second)["throughput"], 500.0);
    EXPECT_EQ(f.progress(), (Steps{{5, 6}, {6, 6}}));
    EXPECT_EQ(machine.loads, 1);
}

TEST(EngineBenchmarkCommand, FailuresRejectWithTheirTextAfterTheStepsReached) {
    struct Case {
        const char* name;
        // Runs after place_model, so it can remove the model or write a cache entry under its key.
        std::function<void(FakeMachine&, EngineFixture&)> arrange;
        std::string error;  // "{model}" stands for the model path
        Steps steps;
    };
    const Case cases[] = {
        {"model missing",
         [](FakeMachine&, EngineFixture& f) { fs::remove(f.model()); },
         "bundled model not found at {model}",
         {}},
        {"selection fails",
         [](FakeMachine& m, EngineFixture&) { m.load_error = "cpu session failed"; },
         "cpu session failed",
         {}},
        {"no throughput in the cached choice",
         [](FakeMachine&, EngineFixture& f) {
             // The key matches, so no benchmark runs; step 5 is reported before the missing time
             // is refused.
             ASSERT_TRUE(analysis::provider::write_choice(
                 f.analysis_dir(), cached(f, Provider::Cpu, 1, {{Provider::Cpu, std::nullopt, "skipped"}})));
         },
         "no throughput measured for the chosen provider",
         {{5, 6}}},
        {"reference scores fail",
         [](FakeMachine& m, EngineFixture&) { m.reference = std::unexpected(std::string("reference failed")); },
         "reference failed",
         {{1, 6}, {2, 6}, {5, 6}, {5, 6}}},
    };
    for (const Case& c : cases) {
        FakeMachine machine;
        EngineFixture f(machine.tools());
        f.place_model();
        c.arrange(machine, f);
        auto r = f.call("analysis_benchmark");
        ASSERT_FALSE(r.has_value()) << c.name;
        std::string error = c.error;
        // The path lies in the fixture's temporary folder and is known only now; 7 is the length
        // of "{model}".
        if (auto at = error.find("{model}"); at != std::string::npos) error.replace(at, 7, f.model().string());
        EXPECT_EQ(r.error(), error) << c.name;
        EXPECT_EQ(f.progress(), c.steps) << c.name;
    }
}

TEST(EngineBenchmarkCommand, TwoCallsAtOnceBenchmarkOnce) {
    FakeMachine machine;
    std::mutex mu;
    std::condition_variable cv;
    int selections = 0;
    analysis::EngineTestTools tools = machine.tools();
    // The init capture copies the original select before the assignment replaces it, so inner does
    // not call itself.
    tools.select = [&, inner = tools.select](const fs::path& model, const fs::path& dir, const auto& on_start,
                                             const auto& log, const auto& progress) {
        {
            // Released before inner runs, because before_load locks the same mutex on this thread.
            std::lock_guard lock(mu);
            ++selections;
        }
        cv.notify_all();
        return inner(model, dir, on_start, log, progress);
    };
    // The first benchmark holds its reference load until both calls have reached the selection.
    machine.before_load = [&] {
        // Waits for a count of exactly 2, so this setup needs two calls, no fewer: a single one
        // would wait here forever.
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return selections == 2; });
    };
    EngineFixture f(tools);
    f.place_model();
    // Both need threads of their own. A deferred call would start only at get(), leaving the first
    // one waiting for a second that never arrives.
    auto a = std::async(std::launch::async, [&] { return f.call("analysis_benchmark"); });
    auto b = std::async(std::launch::async, [&] { return f.call("analysis_benchmark"); });
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra.has_value() && rb.has_value());
    // Either call may be the one that benchmarks, so the answers are compared without regard to
    // order.
    std::multiset<bool> benchmarked = {(*ra)["benchmarked"].get<bool>(), (*rb)["benchmarked"].get<bool>()};
    EXPECT_EQ(benchmarked, (std::multiset<bool>{false, true}));
    EXPECT_EQ(machine.loads, 1);
    EXPECT_EQ(machine.most_live_sessions, 1);
}

TEST(EngineBenchmarkCommand, MeasuresTheStandInModelOnTheCpu) {
    EngineFixture f;
    fs::create_directories(f.model().parent_path());
    fs::copy_file(app::find_resource_dir() / "resources/model/velmora-rally.onnx", f.model());

    auto first = f.call("analysis_benchmark");
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ((*first)["provider"], "CPU");
    EXPECT_EQ((*first)["sessions"], 1);
    EXPECT_GT((*first)["throughput"].get<double>(), 0.0);
    EXPECT_EQ((*first)["benchmarked"], true);
    // Refers into first, which has to stay unchanged until the comparison with the second answer.
    const json& reference = (*first)["reference"];
    ASSERT_EQ(reference.size(), 10u);
    std::set<std::uint64_t> queries;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        queries.insert(reference[i]["query"].get<std::uint64_t>());
        // Scores must not rise from one entry to the next; equal neighbours are allowed.
        if (i > 0) {
            EXPECT_GE(reference[i - 1]["score"].get<double>(), reference[i]["score"].get<double>()) << i;
        }
    }
    // A set drops duplicates, so ten entries left means ten different queries.
    EXPECT_EQ(queries.size(), 10u);
    EXPECT_EQ(f.progress(), (Steps{{1, 6}, {2, 6}, {5, 6}, {5, 6}, {6, 6}}));

    f.fake.events->events.clear();
    auto second = f.call("analysis_benchmark");
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ((*second)["benchmarked"], false);
    EXPECT_EQ((*second)["reference"], reference);
    EXPECT_EQ(f.progress(), (Steps{{5, 6}, {6, 6}}));
    // The info command reads the choice that the benchmark command stored, which ties the two
    // together through the cache file.
    auto info = f.call("analysis_engine_info");
    EXPECT_EQ((*info)["cachedProvider"], "CPU, 1 session");
}

}  // namespace
