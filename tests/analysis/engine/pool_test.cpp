/*
 * Covers how many model sessions an engine gets, how those sessions are loaded, and a pool that
 * keeps one ready engine between uses. An engine enters the pool through prepare or give_back and
 * leaves it through take_or_load, which moves it out if its key fits and loads a new one
 * otherwise. The key joins the model path, the cache key, the provider's label and the session
 * count, so a change in one of them forces a new load. FakeLoader stands in for session creation:
 * it counts loads, and can delay them or fail those with chosen numbers.
 */
#include "analysis/engine/pool.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "analysis/run_fakes.hpp"
#include "support/temp_dir.hpp"
#include "util/log.hpp"

namespace {

using analysis::pool::Pool;
using analysis::provider::Provider;
using testing_support::cpu_choice;
using testing_support::FakeLoader;
using testing_support::TempDir;

const std::filesystem::path MODEL = "/models/velmora-rally.onnx";

// Without an override the request is held to 1 to 3, so 0 gives 1 and 5 gives 3. An override
// replaces the request before the provider's own limit applies: WebGPU with 3 requested and 2
// forced runs one session, and its line says 2 requested.
TEST(WantedSessions, CountAndLineForEachChoiceAndOverride) {
    const std::string forced2 = "[ENGINE] session count forced to 2 by VELMORA_SESSIONS";
    struct Case {
        std::uint64_t sessions;
        Provider provider;
        std::optional<std::uint64_t> forced;
        std::uint64_t count;
        // Empty when there is nothing to report; raising 0 to 1 or cutting 5 to 3 passes without a
        // line.
        std::optional<std::string> line;
    } cases[] = {
        {0, Provider::Cpu, std::nullopt, 1, std::nullopt},
        {2, Provider::Cpu, std::nullopt, 2, std::nullopt},
        {5, Provider::Cpu, std::nullopt, 3, std::nullopt},
        {3, Provider::Cpu, 2, 2, forced2},
        {1, Provider::CoremlAne, 2, 2, forced2},
        {3, Provider::Webgpu, 2, 1,
         "[ENGINE] WebGPU (GPU, plugin) runs one session (no concurrent sessions); 2 requested"},
        {3, Provider::Webgpu, std::nullopt, 1,
         "[ENGINE] WebGPU (GPU, plugin) runs one session (no concurrent sessions); 3 requested"},
        {1, Provider::Webgpu, std::nullopt, 1, std::nullopt},
        {3, Provider::Webgpu, 1, 1, "[ENGINE] session count forced to 1 by VELMORA_SESSIONS"},
    };
    for (const auto& c : cases) {
        auto got = analysis::pool::wanted_sessions(c.sessions, c.provider, c.forced);
        EXPECT_EQ(got.count, c.count) << c.sessions << " " << analysis::provider::stored_name(c.provider);
        EXPECT_EQ(got.line, c.line) << c.sessions << " " << analysis::provider::stored_name(c.provider);
    }
}

TEST(EngineLoad, ALaterSessionFailingStopsLoadingWithANote) {
    TempDir dir;
    FakeLoader fake;
    // Load numbers start at 1, so the first session loads and the second one fails.
    fake.failing = {2};
    auto engine = analysis::pool::load(MODEL, dir.path(), cpu_choice(3), 3, true, fake.loader());
    ASSERT_TRUE(engine) << engine.error();
    EXPECT_EQ(engine->sessions.size(), 1u);
    EXPECT_EQ(engine->notes, std::vector<std::string>{"[ENGINE] session 2 of 3 failed to load (boom); running with 1"});
    // Keeping 3 in the key, though one session runs, lets a later request for 3 match this engine.
    EXPECT_EQ(engine->key, MODEL.string() + "|key-1|CPU|3");  // the requested count
    EXPECT_EQ(fake.loads, (std::vector<bool>{true, false}));  // only the first carries diagnostics; no third try
}

TEST(EngineLoad, TheFirstSessionFailingForgetsTheCachedChoice) {
    TempDir dir;
    // The stream is a temporary that closes at the end of this statement, so the file is on disk
    // before the load begins.
    std::ofstream(dir / "ep-cache.json") << "{}";
    FakeLoader fake;
    fake.failing = {1};
    auto engine = analysis::pool::load(MODEL, dir.path(), cpu_choice(2), 2, false, fake.loader());
    ASSERT_FALSE(engine);
    // With no session at all there is no engine to run with, so the loader's text comes back
    // behind the provider's label.
    EXPECT_EQ(engine.error(), "CPU: boom");
    EXPECT_FALSE(std::filesystem::exists(dir / "ep-cache.json"));
    // Two sessions were wanted, but after the first failure no second load is tried.
    EXPECT_EQ(fake.count(), 1);
}

TEST(EnginePool, TakeReusesOnlyAnEngineOfTheSameKeyAndLeavesThePoolEmpty) {
    TempDir dir;
    FakeLoader fake;
    Pool pool;
    auto first = analysis::pool::take_or_load(pool, MODEL, dir.path(), cpu_choice(2), 2, fake.loader());
    ASSERT_TRUE(first.engine);
    EXPECT_FALSE(first.reused);
    // Loads are counted per session, not per engine.
    EXPECT_EQ(fake.count(), 2);
    analysis::pool::give_back(pool, std::move(*first.engine));

    auto again = analysis::pool::take_or_load(pool, MODEL, dir.path(), cpu_choice(2), 2, fake.loader());
    ASSERT_TRUE(again.engine);
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(again.engine->sessions.size(), 2u);
    // The engine has moved to the taker, so a second taker could not get the same sessions.
    EXPECT_FALSE(pool.engine.has_value());
    EXPECT_EQ(fake.count(), 2);
    analysis::pool::give_back(pool, std::move(*again.engine));

    // Only the cache key differs from the engine just given back; model, provider and count are
    // the same.
    auto other = analysis::pool::take_or_load(pool, MODEL, dir.path(), cpu_choice(2, "key-2"), 2, fake.loader());
    ASSERT_TRUE(other.engine);
    EXPECT_FALSE(other.reused);
    // Two loads for the first engine and two for this one; the reuse in between added none.
    EXPECT_EQ(fake.count(), 4);
    EXPECT_FALSE(pool.engine.has_value());  // the old engine was dropped, not kept
}

TEST(EnginePool, PrepareLoadsOnceForTheSameChoiceAndAgainWhenItChanges) {
    TempDir dir;
    FakeLoader fake;
    Pool pool;
    std::vector<std::string> records;
    util::log::set_sink([&](util::log::Level, std::string_view target, std::string_view message) {
        records.push_back(std::string(target) + " " + std::string(message));
    });
    analysis::pool::prepare(pool, MODEL, dir.path(), cpu_choice(2), fake.loader(), std::nullopt);
    analysis::pool::prepare(pool, MODEL, dir.path(), cpu_choice(2), fake.loader(), std::nullopt);
    EXPECT_EQ(fake.count(), 2);
    ASSERT_TRUE(pool.engine);
    EXPECT_EQ(pool.engine->key, MODEL.string() + "|key-1|CPU|2");
    // The second call found an engine with the same key and logged nothing.
    ASSERT_EQ(records.size(), 1u);
    // The elapsed time varies from run to run, so only the text around it is compared.
    EXPECT_TRUE(records[0].starts_with("analysis::pool [analysis] engine prepared: CPU, 2 sessions in ")) << records[0];
    EXPECT_TRUE(records[0].ends_with("s"));

    // The steps build on each other: each changes one part of the key against the engine the step
    // before left in the pool.
    struct Change {
        const char* what;
        analysis::provider::ProviderChoice choice;
        std::optional<std::uint64_t> forced;
        std::string key;
    } changes[] = {
        {"session count", cpu_choice(3), std::nullopt, "|key-1|CPU|3"},
        {"override", cpu_choice(3), 1, "|key-1|CPU|1"},
        {"cache key", cpu_choice(3, "key-2"), 1, "|key-2|CPU|1"},
    };
    int loads = fake.count();
    for (const auto& c : changes) {
        analysis::pool::prepare(pool, MODEL, dir.path(), c.choice, fake.loader(), c.forced);
        ASSERT_TRUE(pool.engine) << c.what;
        EXPECT_EQ(pool.engine->key, MODEL.string() + c.key) << c.what;
        EXPECT_GT(fake.count(), loads) << c.what;
        loads = fake.count();
    }
    // With the CPU provider this choice would give |key-2|CPU|1, the key already in the pool, so
    // the provider alone causes the new load.
    auto provider = cpu_choice(1, "key-2");
    provider.provider = Provider::CoremlGpu;
    analysis::pool::prepare(pool, MODEL, dir.path(), provider, fake.loader(), std::nullopt);
    ASSERT_TRUE(pool.engine);
    EXPECT_EQ(pool.engine->key, MODEL.string() + "|key-2|CoreML (GPU)|1");
    EXPECT_EQ(pool.engine->provider, Provider::CoremlGpu);

    // A failed preparation leaves the pool empty and only logs.
    fake.failing = {fake.count() + 1};
    records.clear();
    analysis::pool::prepare(pool, MODEL, dir.path(), cpu_choice(1, "key-3"), fake.loader(), std::nullopt);
    // The CoreML engine from the step before is gone too; a failed preparation does not fall back
    // to it.
    EXPECT_FALSE(pool.engine.has_value());
    EXPECT_EQ(records, std::vector<std::string>{"analysis::pool [analysis] engine preparation failed: CPU: boom"});
    // The sink holds a reference to the local records, so it has to go before they do.
    util::log::set_sink({});
}

TEST(EnginePool, ATakeDuringAPreparationWaitsAndReusesThePreparedEngine) {
    TempDir dir;
    FakeLoader fake;
    // The slow load leaves time for the take below to arrive while the preparation is still
    // running.
    fake.delay = std::chrono::milliseconds(200);
    Pool pool;
    std::thread preparing(
        [&] { analysis::pool::prepare(pool, MODEL, dir.path(), cpu_choice(1), fake.loader(), std::nullopt); });
    while (fake.count() == 0) std::this_thread::yield();  // the preparation holds the lock now
    auto taken = analysis::pool::take_or_load(pool, MODEL, dir.path(), cpu_choice(1), 1, fake.loader());
    // The join comes before the assertions: a failed ASSERT returns at once, and destroying a
    // thread that is still joinable ends the program.
    preparing.join();
    ASSERT_TRUE(taken.engine);
    EXPECT_TRUE(taken.reused);
    // One load for both threads; a take that had not waited would have made a second.
    EXPECT_EQ(fake.count(), 1);
}

}  // namespace
