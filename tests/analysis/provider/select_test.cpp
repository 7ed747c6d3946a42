#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "analysis/provider/cache.hpp"
#include "analysis/provider/models.hpp"
#include "analysis/provider/select.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace analysis::provider;
using testing_support::read_text;
using testing_support::TempDir;

// What a fake provider does.
struct FakeProvider {
    // Loads are counted over the whole life of a FakeBench. A series winner is loaded once to be
    // measured and again for each series session, so an error at load 3 hits the second series
    // session.
    std::map<int, std::string> load_errors = {};   // by load number of this provider (1 = first)
    // Only inference moves the fake clock; loading takes no time, which is why the expected lines
    // say "load 0 ms".
    double ms = 5.0;                               // per inference, on the fake clock
    // At -1000 the sigmoid is exactly 0 in float, so a candidate's score for query 0 is also its
    // difference from the reference.
    float logit0 = -1000.0f;                       // query 0's logit (the reference's scores are all 0)
    // The count starts afresh with each loaded session. On the CPU, inference 1 of the first
    // session is the reference run.
    std::map<int, std::string> infer_errors = {};  // by inference number of one session (1 = first)
    // Indexed by session count minus one. An error entry plays a throughput run that failed; an
    // empty list leaves the provider out of the lookup in FakeBench::tools.
    std::vector<std::expected<double, std::string>> throughputs = {};  // for 1, 2, 3 sessions
};

// What a caller can observe of one run: the outcome, the number of start calls, and the lines and
// steps in order of arrival. The result starts as an error so that it holds something before the
// call assigns it.
struct Recorded {
    std::expected<std::pair<ProviderChoice, bool>, std::string> result = std::unexpected(std::string());
    int starts = 0;
    std::vector<std::string> lines;
    std::vector<std::uint32_t> steps;
};

// Order and providers are given by aggregate initialisation, FakeBench{order, providers}. The
// callables returned by tools() keep a pointer to this object, so it must outlive them. Reusing
// one object would carry on its load counts and clock, which is why the tests build one per case.
class FakeBench {
public:
    // Candidates are tried in this order, which also settles ties between equal times.
    std::vector<Provider> order;
    std::map<Provider, FakeProvider> providers;
    std::map<Provider, int> loads = {};
    std::atomic<long long> clock_ns = 0;

    BenchmarkTools tools() {
        BenchmarkTools t;
        t.candidates = order;
        t.now = [this] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(clock_ns.load())); };
        t.load = [this](Provider p) -> std::expected<BenchSession, std::string> {
            // operator[] gives an unlisted provider the defaults, 5 ms and no errors. The session
            // below captures this reference, which stays valid because map elements do not move
            // when others are inserted.
            const FakeProvider& f = providers[p];
            // Incremented before the lookup, so load numbers start at 1.
            int n = ++loads[p];
            if (auto it = f.load_errors.find(n); it != f.load_errors.end()) return std::unexpected(it->second);
            // Held by shared_ptr so that copies of one session callable go on with the same count,
            // while each load gets its own.
            auto calls = std::make_shared<int>(0);
            return BenchSession(
                [this, &f, calls](std::span<const float> frame) -> std::expected<RawOutputs, std::string> {
                    // A frame of the wrong size becomes an inference error, so a benchmark that
                    // passes anything but a full model input is noticed too.
                    if (frame.size() != MODEL_INPUT_LEN) return std::unexpected(std::string("bad frame"));
                    // Milliseconds to nanoseconds: 2.25 ms adds 2250000. The clock moves even if
                    // this inference then fails.
                    clock_ns += static_cast<long long>(f.ms * 1e6);
                    if (auto it = f.infer_errors.find(++*calls); it != f.infer_errors.end())
                        return std::unexpected(it->second);
                    // Two queries at width 2, matching the 8 box values. Query 0 scores
                    // sigmoid(logit0), query 1 scores 0, and the 3s sit in the last column, which
                    // scoring ignores.
                    return RawOutputs{{f.logit0, 3.0f, -1000.0f, 3.0f}, std::vector<float>(8, 0.5f), 2};
                });
        };
        // The callback is not told which provider the sessions belong to, so the first non-CPU
        // provider with configured throughputs answers. A scenario should therefore configure them
        // for its expected winner alone. at() throws if a series asks for more sessions than were
        // configured.
        t.throughput = [this](std::vector<BenchSession>& sessions, std::span<const float>) {
            // Only the non-cpu winner runs a series.
            for (auto& [p, f] : providers)
                if (p != Provider::Cpu && !f.throughputs.empty()) return f.throughputs.at(sessions.size() - 1);
            // A series run without configured figures gets this error instead of a made-up number.
            return std::expected<double, std::string>(std::unexpected(std::string("no throughput configured")));
        };
        return t;
    }

    Recorded run(const fs::path& model, const fs::path& cache) {
        Recorded r;
        // The callbacks write into the local r, so they may be called only until
        // choice_or_benchmark_with returns.
        r.result = choice_or_benchmark_with(
            tools(), model, cache, [&] { ++r.starts; }, [&](std::string line) { r.lines.push_back(std::move(line)); },
            [&](std::uint32_t step) { r.steps.push_back(step); });
        return r;
    }
};

// The candidate logit whose score is exactly 0.1 in single precision.
float logit_of_exactly_a_tenth() {
    // Starts at a score of about 0.095 and climbs one float at a time towards ln(0.1 / 0.9), about
    // -2.197.
    float x = -2.25f;
    while (1.0f / (1.0f + std::exp(-x)) < 0.1f) x = std::nextafter(x, 0.0f);
    // One step of x near -2.2 moves the score by about 2e-8, while floats near 0.1 lie about 7e-9
    // apart, so the search could jump over 0.1f. This check confirms that it landed there.
    EXPECT_EQ(1.0f / (1.0f + std::exp(-x)), 0.1f);
    return x;
}

// CCPU is CoreML on the CPU, a candidate like the others; CPU is the plain provider, which also
// supplies the reference outputs.
constexpr Provider ANE = Provider::CoremlAne, GPU = Provider::CoremlGpu, CCPU = Provider::CoremlCpu,
                   CPU = Provider::Cpu, WEBGPU = Provider::Webgpu;

// One row of the table below: a fake setup, then what the run must report and record. Rows are
// filled by position, so the order of the fields matters.
struct Scenario {
    const char* name;
    std::vector<Provider> order;
    std::map<Provider, FakeProvider> providers;
    // expectations
    Provider provider;
    // The session count kept after the series, or 1 if none ran. Throughputs of {100, 185, 190}
    // give 2, since the third session adds only 5 to 185; {100, 95, 80} gives 1.
    std::uint64_t sessions;
    // The final step is the number of candidates plus 4: step 1 follows the reference, each
    // candidate adds one whether measured or skipped, and the series has room for three. Two
    // candidates with a full series give 1, 2, 3, then 4, 5, 6 and a closing 6. Without a series
    // the count jumps from 3 to 6, and a series that breaks at two sessions gives 4, then 6.
    std::vector<std::uint32_t> steps;
    // Compared in full, order included. Times are printed with one decimal, and 2.25 is an exact
    // binary tie that rounds to even, so it shows as 2.2 while the entry keeps 2.25.
    std::vector<std::string> lines;
    // One entry per candidate in trial order. A skipped candidate has a reason and no time; a
    // measured one has a time and an empty reason.
    std::vector<BenchmarkEntry> entries;
    // Only the session counts that were really measured. A failure at two sessions leaves just {1,
    // 100.0}, and the 300.0 configured for three is never reached.
    std::vector<SessionEntry> series;
};

TEST(ChoiceOrBenchmark, PicksAndRecordsTheBestCandidate) {
    // A difference equal to the limit still counts as a match; this logit gives exactly 0.1f
    // against the reference's 0.
    const float tenth = logit_of_exactly_a_tenth();
    // A score of about 0.1001, just over the limit. The message rounds it to 0.100, the same text
    // as in the accepted case, so only the outcome tells the two apart.
    const float above = std::log(0.1001f / 0.8999f);
    const std::string ane_err = "CoreML (Neural Engine) is not available on this platform";
    // The cases share a few rules. The lowest time wins. A failed load, a failed inference or
    // outputs too far from the reference skip a candidate without stopping the run. A CPU winner
    // gets no session series, and neither does WebGPU, which says so in a line of its own. Within
    // a series, a failed load or throughput run ends the measuring but keeps the winner and the
    // counts measured so far.
    const Scenario scenarios[] = {
        {"only cpu runs",
         {ANE, GPU, CCPU, CPU},
         {{ANE, {.load_errors = {{1, ane_err}}}},
          {GPU, {.load_errors = {{1, "gpu load"}}}},
          {CCPU, {.load_errors = {{1, "cpu load"}}}},
          {CPU, {.ms = 2.25}}},
         CPU,
         1,
         {1, 2, 3, 4, 5, 8},
         {"[ENGINE] benchmark CoreML (Neural Engine): skipped (" + ane_err + ")",
          "[ENGINE] benchmark CoreML (GPU): skipped (gpu load)", "[ENGINE] benchmark CoreML (CPU): skipped (cpu load)",
          "[ENGINE] benchmark CPU: 2.2 ms/inference (load 0 ms, max score difference vs CPU 0.000)"},
         {{ANE, std::nullopt, ane_err},
          {GPU, std::nullopt, "gpu load"},
          {CCPU, std::nullopt, "cpu load"},
          {CPU, 2.25, ""}},
         {}},
        {"a difference of exactly 0.1 is measured",
         {GPU, CPU},
         {{GPU, {.ms = 1.0, .logit0 = tenth, .throughputs = {100.0, 100.0, 100.0}}}, {CPU, {.ms = 4.0}}},
         GPU,
         1,
         {1, 2, 3, 4, 5, 6, 6},
         {"[ENGINE] benchmark CoreML (GPU): 1.0 ms/inference (load 0 ms, max score difference vs CPU 0.100)",
          "[ENGINE] benchmark CPU: 4.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CoreML (GPU) with 1 session(s): 100.0 inferences/s",
          "[ENGINE] benchmark CoreML (GPU) with 2 session(s): 100.0 inferences/s",
          "[ENGINE] benchmark CoreML (GPU) with 3 session(s): 100.0 inferences/s"},
         {{GPU, 1.0, ""}, {CPU, 4.0, ""}},
         {{1, 100.0}, {2, 100.0}, {3, 100.0}}},
        {"a larger difference is skipped",
         {GPU, CPU},
         {{GPU, {.ms = 1.0, .logit0 = above}}, {CPU, {.ms = 4.0}}},
         CPU,
         1,
         {1, 2, 3, 6},
         {"[ENGINE] benchmark CoreML (GPU): skipped (outputs differ from the CPU reference (max score difference "
          "0.100))",
          "[ENGINE] benchmark CPU: 4.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)"},
         {{GPU, std::nullopt, "outputs differ from the CPU reference (max score difference 0.100)"}, {CPU, 4.0, ""}},
         {}},
        {"equal times keep the earlier candidate",
         {ANE, GPU, CPU},
         {{ANE, {.ms = 2.0, .throughputs = {100.0, 185.0, 190.0}}}, {GPU, {.ms = 2.0}}, {CPU, {.ms = 2.0}}},
         ANE,
         2,
         {1, 2, 3, 4, 5, 6, 7, 7},
         {"[ENGINE] benchmark CoreML (Neural Engine): 2.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CoreML (GPU): 2.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CPU: 2.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CoreML (Neural Engine) with 1 session(s): 100.0 inferences/s",
          "[ENGINE] benchmark CoreML (Neural Engine) with 2 session(s): 185.0 inferences/s",
          "[ENGINE] benchmark CoreML (Neural Engine) with 3 session(s): 190.0 inferences/s"},
         {{ANE, 2.0, ""}, {GPU, 2.0, ""}, {CPU, 2.0, ""}},
         {{1, 100.0}, {2, 185.0}, {3, 190.0}}},
        {"a falling throughput keeps one session",
         {GPU, CPU},
         {{GPU, {.ms = 1.0, .throughputs = {100.0, 95.0, 80.0}}}, {CPU, {.ms = 4.0}}},
         GPU,
         1,
         {1, 2, 3, 4, 5, 6, 6},
         {"[ENGINE] benchmark CoreML (GPU): 1.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CPU: 4.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CoreML (GPU) with 1 session(s): 100.0 inferences/s",
          "[ENGINE] benchmark CoreML (GPU) with 2 session(s): 95.0 inferences/s",
          "[ENGINE] benchmark CoreML (GPU) with 3 session(s): 80.0 inferences/s"},
         {{GPU, 1.0, ""}, {CPU, 4.0, ""}},
         {{1, 100.0}, {2, 95.0}, {3, 80.0}}},
        {"the second series session fails to load",
         {GPU, CPU},
         {{GPU, {.load_errors = {{3, "no memory"}}, .ms = 1.0, .throughputs = {100.0, 185.0, 190.0}}},
          {CPU, {.ms = 4.0}}},
         GPU,
         1,
         {1, 2, 3, 4, 6},
         {"[ENGINE] benchmark CoreML (GPU): 1.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CPU: 4.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CoreML (GPU) with 1 session(s): 100.0 inferences/s",
          "[ENGINE] benchmark CoreML (GPU) with 2 sessions: skipped (session 2 failed to load: no memory)"},
         {{GPU, 1.0, ""}, {CPU, 4.0, ""}},
         {{1, 100.0}}},
        {"a failed throughput ends the series",
         {GPU, CPU},
         {{GPU, {.ms = 1.0, .throughputs = {100.0, std::unexpected(std::string("stalled")), 300.0}}},
          {CPU, {.ms = 4.0}}},
         GPU,
         1,
         {1, 2, 3, 4, 6},
         {"[ENGINE] benchmark CoreML (GPU): 1.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CPU: 4.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CoreML (GPU) with 1 session(s): 100.0 inferences/s",
          "[ENGINE] benchmark CoreML (GPU) with 2 sessions: skipped (stalled)"},
         {{GPU, 1.0, ""}, {CPU, 4.0, ""}},
         {{1, 100.0}}},
        {"warm-up and timed failures skip a candidate",
         {ANE, GPU, CPU},
         {{ANE, {.ms = 1.0, .infer_errors = {{2, "warm-up broke"}}}},
          {GPU, {.ms = 1.0, .infer_errors = {{8, "timed run broke"}}}},
          {CPU, {.ms = 3.0}}},
         CPU,
         1,
         {1, 2, 3, 4, 7},
         {"[ENGINE] benchmark CoreML (Neural Engine): skipped (warm-up broke)",
          "[ENGINE] benchmark CoreML (GPU): skipped (timed run broke)",
          "[ENGINE] benchmark CPU: 3.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)"},
         {{ANE, std::nullopt, "warm-up broke"}, {GPU, std::nullopt, "timed run broke"}, {CPU, 3.0, ""}},
         {}},
        {"a webgpu winner runs one session",
         {WEBGPU, CPU},
         {{WEBGPU, {.ms = 1.0}}, {CPU, {.ms = 4.0}}},
         WEBGPU,
         1,
         {1, 2, 3, 6},
         {"[ENGINE] benchmark WebGPU (GPU, plugin): 1.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] benchmark CPU: 4.0 ms/inference (load 0 ms, max score difference vs CPU 0.000)",
          "[ENGINE] WebGPU (GPU, plugin) runs one session (no concurrent sessions); session benchmark skipped"},
         {{WEBGPU, 1.0, ""}, {CPU, 4.0, ""}},
         {}},
    };
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A fresh directory per scenario: all of them use the same model, so a record left by one
        // could answer the next from the cache.
        TempDir dir;
        FakeBench bench{s.order, s.providers};
        Recorded r = bench.run(testing_support::stand_in_model(), dir / "analysis");
        ASSERT_TRUE(r.result) << r.result.error();
        const auto& [choice, from_cache] = *r.result;
        EXPECT_FALSE(from_cache);
        // The start callback comes once per benchmark, not once per candidate.
        EXPECT_EQ(r.starts, 1);
        EXPECT_EQ(r.steps, s.steps);
        EXPECT_EQ(r.lines, s.lines);
        EXPECT_EQ(choice.provider, s.provider);
        EXPECT_EQ(choice.sessions, s.sessions);
        EXPECT_EQ(choice.benchmark, s.entries);
        EXPECT_EQ(choice.session_benchmark, s.series);
        EXPECT_FALSE(choice.adapter);
        EXPECT_EQ(choice.key, cache_key(testing_support::stand_in_model(), std::nullopt));
        // Reads the record back from disk, which must equal the choice that was returned.
        EXPECT_EQ(cached_choice(testing_support::stand_in_model(), dir / "analysis"), choice);
    }
}

TEST(ChoiceOrBenchmark, FailuresWriteNothing) {
    struct Case {
        const char* name;
        std::vector<Provider> order;
        std::map<Provider, FakeProvider> providers;
        std::string error;
        std::vector<std::uint32_t> steps;
    };
    // A failed reference or the loss of all candidates fails the whole call. A reference error is
    // handed on word for word. In the last case the CPU has to get through inference 1, which the
    // reference needs, so it breaks at inference 3, as a candidate.
    const Case cases[] = {
        {"reference load",
         {GPU, CPU},
         {{CPU, {.load_errors = {{1, "File at `x` does not exist"}}}}},
         "File at `x` does not exist",
         {}},
        {"reference inference", {CPU}, {{CPU, {.infer_errors = {{1, "run failed"}}}}}, "run failed", {}},
        {"no candidate measured",
         {GPU, CPU},
         {{GPU, {.load_errors = {{1, "no"}}}}, {CPU, {.infer_errors = {{3, "warm-up broke"}}}}},
         "no execution provider could run the model",
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FakeBench bench{c.order, c.providers};
        Recorded r = bench.run(testing_support::stand_in_model(), dir / "analysis");
        ASSERT_FALSE(r.result);
        EXPECT_EQ(r.result.error(), c.error);
        // The start is reported before the reference is loaded, so it counts even when that first
        // load fails.
        EXPECT_EQ(r.starts, 1);
        // Step 1 needs a finished reference, hence no steps in the first two cases. With no
        // candidate measured the steps stop at 3, without the closing 6.
        EXPECT_EQ(r.steps, c.steps);
        // With no file written, a failure cannot be served to a later call.
        EXPECT_FALSE(fs::exists(dir / "analysis" / "ep-cache.json"));
    }
}

TEST(ChoiceOrBenchmark, BenchmarksTheStandInOnceAndThenAnswersFromTheCache) {
    TempDir dir;
    const fs::path model = dir / "model.onnx";
    fs::copy_file(testing_support::stand_in_model(), model);
    const fs::path cache = dir / "analysis";
    // The steps and the single line expected below depend on the CPU being the only real
    // candidate.
    EXPECT_EQ(candidates(), std::vector<Provider>{Provider::Cpu});

    Recorded first;
    first.result = choice_or_benchmark(
        model, cache, [&] { ++first.starts; }, [&](std::string l) { first.lines.push_back(l); },
        [&](std::uint32_t s) { first.steps.push_back(s); });
    ASSERT_TRUE(first.result) << first.result.error();
    EXPECT_FALSE(first.result->second);
    EXPECT_EQ(first.starts, 1);
    // One candidate: 1 for the reference, 2 for the CPU, then straight to 1 + 4 = 5.
    EXPECT_EQ(first.steps, (std::vector<std::uint32_t>{1, 2, 5}));
    ASSERT_EQ(first.lines.size(), 1u);
    // Real timings vary, so their digits are matched by pattern. The difference must still be
    // 0.000, as the CPU is compared with its own outputs.
    EXPECT_TRUE(std::regex_match(first.lines[0],
                                 std::regex("^\\[ENGINE\\] benchmark CPU: [0-9]+\\.[0-9] ms/inference \\(load [0-9]+ "
                                            "ms, max score difference vs CPU 0\\.000\\)$")))
        << first.lines[0];
    const ProviderChoice& choice = first.result->first;
    EXPECT_EQ(choice.provider, Provider::Cpu);
    EXPECT_EQ(choice.sessions, 1u);
    EXPECT_TRUE(choice.session_benchmark.empty());
    ASSERT_EQ(choice.benchmark.size(), 1u);
    EXPECT_TRUE(choice.benchmark[0].ms.has_value());
    const std::string text = read_text(cache / "ep-cache.json");
    EXPECT_EQ(text, choice_text(choice));
    // Noted before the second call, to show that a cache hit does not even rewrite the file with
    // the same text.
    const auto written_at = fs::last_write_time(cache / "ep-cache.json");

    Recorded second;
    second.result = choice_or_benchmark(
        model, cache, [&] { ++second.starts; }, [&](std::string l) { second.lines.push_back(l); },
        [&](std::uint32_t s) { second.steps.push_back(s); });
    ASSERT_TRUE(second.result) << second.result.error();
    EXPECT_TRUE(second.result->second);
    EXPECT_EQ(second.result->first, choice);
    // On a hit none of the three callbacks runs.
    EXPECT_EQ(second.starts, 0);
    EXPECT_TRUE(second.lines.empty());
    EXPECT_TRUE(second.steps.empty());
    EXPECT_EQ(fs::last_write_time(cache / "ep-cache.json"), written_at);
    EXPECT_EQ(read_text(cache / "ep-cache.json"), text);
}

TEST(ChoiceOrBenchmark, ASecondCallerWaitsAndGetsTheFirstCallersRecord) {
    TempDir dir;
    const fs::path cache = dir / "analysis";
    std::atomic<int> starts{0};
    // Each thread writes only its own slot and the slots are read after join, so they need no
    // lock; the shared start counter is atomic.
    std::expected<std::pair<ProviderChoice, bool>, std::string> results[2] = {std::unexpected(std::string()),
                                                                              std::unexpected(std::string())};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            results[i] = choice_or_benchmark(
                testing_support::stand_in_model(), cache, [&] { ++starts; }, [](std::string) {}, [](std::uint32_t) {});
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(results[0]) << results[0].error();
    ASSERT_TRUE(results[1]) << results[1].error();
    EXPECT_EQ(starts.load(), 1);
    // Exactly one caller reports a cached answer, whichever thread came first.
    EXPECT_NE(results[0]->second, results[1]->second);
    EXPECT_EQ(results[0]->first, results[1]->first);
}

TEST(ChoiceOrBenchmark, AnUnwritableCacheStillAnswersAndBenchmarksAgain) {
    TempDir dir;
    std::ofstream(dir / "plain") << "x";
    const fs::path cache = dir / "plain" / "analysis";  // below a regular file
    // Two calls, because one alone would not show that nothing was remembered. Each has to
    // benchmark, and failing to store the record must not become an error.
    for (int call = 0; call < 2; ++call) {
        int starts = 0;
        auto result = choice_or_benchmark(
            testing_support::stand_in_model(), cache, [&] { ++starts; }, [](std::string) {}, [](std::uint32_t) {});
        ASSERT_TRUE(result) << result.error();
        EXPECT_FALSE(result->second);
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(result->first.provider, Provider::Cpu);
    }
}

TEST(OutputDifference, ComparesTheReferencesTopQueriesWithItsWidth) {
    auto outputs = [](std::vector<float> logits, std::size_t width, std::size_t queries) {
        return RawOutputs{std::move(logits), std::vector<float>(queries * 4, 0.5f), width};
    };
    const float nan = std::nanf("");
    const RawOutputs reference = outputs({0.f, 3.f, -1000.f, 3.f}, 2, 2);  // scores 0.5, 0
    struct Case {
        const char* name;
        RawOutputs candidate;
        float difference;
    };
    // The result is the largest score gap among the reference's queries. In the second case query
    // 1 rises from 0 to 0.5. A NaN logit scores 0 against 0.5. The short candidate matches on
    // query 0, and its missing query 1 scores 0, just like the reference's.
    const Case cases[] = {
        {"same", reference, 0.0f},
        {"second query differs", outputs({0.f, 3.f, 0.f, 3.f}, 2, 2), 0.5f},
        // Read with its own width 3, row 0 would be [0, 3, -1000] and score 0.95.
        {"read at the reference's width", outputs({0.f, 3.f, -1000.f, 3.f, 9.f, 9.f}, 3, 2), 0.0f},
        {"a NaN logit scores nothing", outputs({nan, 3.f, -1000.f, 3.f}, 2, 2), 0.5f},
        {"short candidate", outputs({0.f}, 2, 2), 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(output_difference(reference, c.candidate), c.difference) << c.name;
    // Width one has no class column; no queries compares nothing.
    EXPECT_EQ(output_difference(outputs({5.f, 1.f}, 1, 2), outputs({-5.f, 1.f}, 1, 2)), 0.0f);
    // The reference decides which queries are compared, so its empty list counts and the
    // candidate's one query is ignored.
    EXPECT_EQ(output_difference(outputs({}, 2, 0), outputs({1.f, 1.f}, 2, 1)), 0.0f);
}

TEST(OutputDifference, LooksOnlyAtTheTenBestReferenceQueries) {
    // Twelve queries; the reference ranks 11 and 10 last, and only they differ in the candidate.
    std::vector<float> ref, cand;
    for (int q = 0; q < 12; ++q) {
        // Logits fall from 1.0 to 0.1 over queries 0 to 9, which keeps the top ten clear of the -5
        // given to the last two.
        float l = q < 10 ? 1.0f - 0.1f * q : -5.0f;
        ref.insert(ref.end(), {l, 0.f});
        // At logit 5 the last two queries score about 0.993 against 0.007, so comparing them would
        // give a difference near 0.99 instead of 0.
        cand.insert(cand.end(), {q < 10 ? l : 5.0f, 0.f});
    }
    const RawOutputs r{ref, std::vector<float>(48, 0.5f), 2}, c{cand, std::vector<float>(48, 0.5f), 2};
    EXPECT_EQ(output_difference(r, c), 0.0f);
}

}  // namespace
