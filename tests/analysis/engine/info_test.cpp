/*
 * Calls the engine info command through the fixture's router and compares its whole JSON answer as
 * text, so key order and explicit nulls count too. One test leaves the model out. The other places
 * a model, may store a provider choice in the analysis directory, and checks how that choice is
 * worded.
 */
#include <gtest/gtest.h>

#include "analysis/provider/cache.hpp"
#include "engine_fixture.hpp"

namespace {

using analysis::provider::Provider;
using analysis::provider::ProviderChoice;
using testing_support::EngineFixture;

// The key is computed from the fixture's own model file, so the cases call this after place_model.
ProviderChoice choice_for(const EngineFixture& f, Provider provider, std::uint64_t sessions) {
    ProviderChoice c;
    c.key = analysis::provider::cache_key(f.model(), std::nullopt);
    c.provider = provider;
    c.sessions = sessions;
    c.benchmark = {{provider, 4.0, ""}};
    return c;
}

// A rejected call is recorded as a failure and yields a null json, so the caller's comparison
// still runs.
json info(EngineFixture& f) {
    auto r = f.call("analysis_engine_info");
    EXPECT_TRUE(r.has_value());
    return r.value_or(json());
}

TEST(EngineInfo, WithoutTheModelIsUnavailableWithTheReason) {
    EngineFixture f;
    EXPECT_EQ(app::dump_json(info(f)), R"({"available":false,"platform":"linux","cachedProvider":null,)"
                                       R"("reason":"bundled model not found at )" +
                                           f.model().string() + R"(","backgroundSlower":false})");
}

TEST(EngineInfo, DescribesTheCachedChoice) {
    struct Case {
        const char* name;
        std::optional<ProviderChoice> (*stored)(const EngineFixture&);
        json cached_provider;
    };
    const Case cases[] = {
        {"no cache", [](const EngineFixture&) { return std::optional<ProviderChoice>(); }, json(nullptr)},
        {"two sessions", [](const EngineFixture& f) { return std::optional(choice_for(f, Provider::Cpu, 2)); },
         "CPU, 2 sessions"},
        {"one session", [](const EngineFixture& f) { return std::optional(choice_for(f, Provider::Cpu, 1)); },
         "CPU, 1 session"},
        {"another provider",
         [](const EngineFixture& f) { return std::optional(choice_for(f, Provider::CoremlGpu, 3)); },
         "CoreML (GPU), 3 sessions"},
        {"stale key",
         [](const EngineFixture& f) {
             // Apart from its key this is the choice of the "two sessions" case, so the null
             // answer can come only from the key mismatch.
             auto c = choice_for(f, Provider::Cpu, 2);
             c.key += "-old";
             return std::optional(c);
         },
         json(nullptr)},
    };
    for (const Case& c : cases) {
        EngineFixture f;
        f.place_model();
        // The "no cache" case returns nullopt, so no choice is written for it.
        if (auto stored = c.stored(f)) {
            ASSERT_TRUE(analysis::provider::write_choice(f.analysis_dir(), *stored));
        }
        json j = info(f);
        EXPECT_EQ(app::dump_json(j), R"({"available":true,"platform":"linux","cachedProvider":)" +
                                         app::dump_json(c.cached_provider) +
                                         R"(,"reason":null,"backgroundSlower":false})")
            << c.name;
    }
}

}  // namespace
