/*
 * Picks the execution provider and session count for a model while holding one process-wide lock:
 * a cached choice returns at once, otherwise a benchmark runs. A CPU session supplies reference
 * outputs; each candidate is loaded, warmed up, compared with them and timed, and the lowest mean
 * time wins. A winner other than Cpu or Webgpu is then measured with a growing set of concurrent
 * sessions. The result goes to the cache and back to the caller. Loading, timing and throughput
 * come in through BenchmarkTools, so the selection logic needs no real runtime.
 */
#include "analysis/provider/select.hpp"

#include <cmath>
#include <optional>

#include "analysis/provider/query_scores.hpp"
#include "util/log.hpp"
#include "util/number_text.hpp"

namespace analysis::provider {

namespace fs = std::filesystem;

// Bound to a heap object that is never deleted, so the mutex outlives static destruction and a
// thread still selecting at process exit does not lock a destroyed one.
std::mutex& BENCHMARK_LOCK = *new std::mutex;

std::vector<Provider> candidates() { return {Provider::Cpu}; }

namespace {

inline constexpr int WARM_UPS = 3;
inline constexpr int TIMED_RUNS = 10;
inline constexpr std::size_t COMPARED_QUERIES = 10;
inline constexpr float MAX_DIFFERENCE = 0.1f;

double ms_since(const Clock& now, std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(now() - t).count();
}

std::string label_text(Provider p) { return std::string(label(p)); }

}  // namespace

float output_difference(const RawOutputs& reference, const RawOutputs& candidate) {
    // Four box values belong to each query: 1200 values make 300 queries.
    const std::size_t queries = reference.boxes.size() / 4;
    if (queries == 0 || reference.logit_width == 1) return 0.0f;
    // The ranking comes from the reference alone, so both outputs are read at the same query
    // indices even when the candidate would rank them differently.
    std::vector<std::size_t> order = reference_ranking(reference);
    if (order.size() > COMPARED_QUERIES) order.resize(COMPARED_QUERIES);
    float diff = 0.0f;
    for (std::size_t q : order) {
        float d = std::fabs(query_score(reference, q, reference.logit_width) -
                            query_score(candidate, q, reference.logit_width));
        if (d > diff) diff = d;  // false for NaN
    }
    return diff;
}

BenchmarkTools real_tools(const fs::path& model, const fs::path& cache_dir) {
    BenchmarkTools tools;
    tools.candidates = candidates();
    // Copies of both paths are captured because the tools can outlive the arguments. The runner
    // moves into the session it returns, so destroying the BenchSession frees the runner; without
    // "mutable" the captured runner would be const inside the call.
    tools.load = [model, cache_dir](Provider p) -> std::expected<BenchSession, std::string> {
        auto runner = ModelRunner::load_with(model, p, cache_dir, false);
        if (!runner) return std::unexpected(runner.error());
        return BenchSession([r = std::move(*runner)](std::span<const float> frame) mutable { return r.infer(frame); });
    };
    tools.throughput = [](std::vector<BenchSession>& sessions, std::span<const float> frame) {
        return throughput(sessions, frame);
    };
    return tools;
}

std::expected<std::pair<ProviderChoice, bool>, std::string> choice_or_benchmark(const fs::path& model,
                                                                                const fs::path& cache_dir,
                                                                                const OnStart& on_start,
                                                                                const OnLog& log,
                                                                                const OnProgress& progress) {
    return choice_or_benchmark_with(real_tools(model, cache_dir), model, cache_dir, on_start, log, progress);
}

std::expected<std::pair<ProviderChoice, bool>, std::string> choice_or_benchmark_with(
    const BenchmarkTools& tools, const fs::path& model, const fs::path& cache_dir, const OnStart& on_start,
    const OnLog& log, const OnProgress& progress) {
    std::lock_guard lock(BENCHMARK_LOCK);
    // Looked up under the lock, so a caller that waited for another benchmark can pick up the
    // choice it saved instead of measuring again.
    if (auto cached = cached_choice(model, cache_dir)) return std::pair{std::move(*cached), true};

    on_start();
    const auto n = static_cast<std::uint32_t>(tools.candidates.size());
    const std::vector<float> frame = benchmark_frame();

    // Loaded whatever the candidate list holds. A failure here ends the selection, since no
    // candidate could be checked without reference outputs.
    auto loaded = tools.load(Provider::Cpu);
    if (!loaded) return std::unexpected(loaded.error());
    std::optional<BenchSession> reference_session(std::move(*loaded));
    auto reference_out = (*reference_session)(frame);
    if (!reference_out) return std::unexpected(reference_out.error());
    const RawOutputs reference = std::move(*reference_out);
    // Step 1 is the reference and candidate i reports i + 2. With one candidate and no session
    // series the calls are 1, 2 and finally 5.
    progress(1);

    std::vector<BenchmarkEntry> entries;
    std::optional<Provider> best;
    double best_ms = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const Provider p = tools.candidates[i];
        const auto t0 = tools.now();
        std::optional<BenchSession> own;
        // A set note disqualifies the candidate: the remaining stages are skipped and the text
        // ends up in the log and in its entry.
        std::optional<std::string> note;
        BenchSession* session = nullptr;
        if (p == Provider::Cpu) {
            // Cpu borrows the reference session, so its logged load time covers no actual load.
            session = &*reference_session;
        } else if (auto s = tools.load(p)) {
            own.emplace(std::move(*s));
            session = &*own;
        } else {
            note = s.error();
        }
        const double load_ms = ms_since(tools.now, t0);
        float diff = 0;
        double ms = 0;
        if (!note) {
            // Warm-up runs stay outside the timing, and the output of the last one is what gets
            // compared with the reference.
            std::optional<RawOutputs> last;
            for (int w = 0; w < WARM_UPS && !note; ++w) {
                auto out = (*session)(frame);
                if (!out) note = out.error();
                else last = std::move(*out);
            }
            if (!note) {
                diff = output_difference(reference, *last);
                if (diff > MAX_DIFFERENCE || !std::isfinite(diff))
                    note = "outputs differ from the CPU reference (max score difference " + util::fixed_text(diff, 3) +
                           ")";
            }
            if (!note) {
                const auto t1 = tools.now();
                for (int r = 0; r < TIMED_RUNS && !note; ++r) {
                    auto out = (*session)(frame);
                    if (!out) note = out.error();
                }
                // Mean per run: 250 ms for ten runs gives 25 ms. After a failed run the value is
                // not used, because the note is set.
                ms = ms_since(tools.now, t1) / TIMED_RUNS;
            }
        }
        if (note) {
            log("[ENGINE] benchmark " + label_text(p) + ": skipped (" + *note + ")");
            entries.push_back({p, std::nullopt, *note});
        } else {
            log("[ENGINE] benchmark " + label_text(p) + ": " + util::fixed_text(ms, 1) + " ms/inference (load " +
                util::fixed_text(load_ms, 0) + " ms, max score difference vs CPU " + util::fixed_text(diff, 3) + ")");
            entries.push_back({p, ms, ""});
            // The strict comparison keeps the earlier candidate on a tie.
            if (!best || ms < best_ms) best = p, best_ms = ms;
        }
        // Freed before the next candidate loads, so at most one session exists here beside the
        // reference.
        own.reset();
        progress(1 + (i + 1));
    }
    // The reference is no longer needed and would otherwise occupy resources during the session
    // measurements.
    reference_session.reset();
    if (!best) return std::unexpected(std::string("no execution provider could run the model"));

    // Stays empty for Webgpu and Cpu, which leaves the count at 1.
    std::vector<SessionEntry> series;
    if (*best == Provider::Webgpu) {
        log("[ENGINE] " + label_text(*best) + " runs one session (no concurrent sessions); session benchmark skipped");
    } else if (*best != Provider::Cpu) {
        std::vector<BenchSession> sessions;
        // Sessions accumulate: pass k adds one to the k - 1 already loaded, so throughput runs on
        // exactly k. A failure ends the series but keeps the points measured so far.
        for (std::uint64_t k = 1; k <= MAX_SESSIONS; ++k) {
            std::optional<std::string> error;
            if (auto s = tools.load(*best)) {
                for (int w = 0; w < WARM_UPS && !error; ++w)
                    if (auto out = (*s)(frame); !out) error = out.error();
                if (!error) sessions.push_back(std::move(*s));
            } else {
                error = s.error();
            }
            const std::string ks = std::to_string(k);
            if (error) {
                log("[ENGINE] benchmark " + label_text(*best) + " with " + ks + " sessions: skipped (session " + ks +
                    " failed to load: " + *error + ")");
                break;
            }
            auto measured = tools.throughput(sessions, frame);
            if (!measured) {
                log("[ENGINE] benchmark " + label_text(*best) + " with " + ks + " sessions: skipped (" +
                    measured.error() + ")");
                break;
            }
            log("[ENGINE] benchmark " + label_text(*best) + " with " + ks +
                " session(s): " + util::fixed_text(*measured, 1) + " inferences/s");
            series.push_back({k, *measured});
            progress(static_cast<std::uint32_t>(1 + n + k));
        }
    }
    std::uint64_t count = 1;
    if (!series.empty()) {
        double top = 0;
        for (const auto& e : series) top = std::max(top, e.inferences_per_sec);
        // Takes the smallest count that reaches 90 percent of the best rate, relying on the
        // ascending order of the series. Rates of 40, 58 and 60 give a limit of 54, so two
        // sessions are chosen rather than three.
        for (const auto& e : series)
            if (e.inferences_per_sec >= 0.9 * top) {
                count = e.sessions;
                break;
            }
    }
    progress(n + 4);

    ProviderChoice choice{
        cache_key(model, std::nullopt), *best, count, std::nullopt, std::move(entries), std::move(series)};
    // A failed write only loses the caching; the caller still gets the measured choice.
    if (auto written = write_choice(cache_dir, choice); !written)
        util::log::warn("analysis::provider", "could not write the provider cache: " + written.error());
    return std::pair{std::move(choice), false};
}

}  // namespace analysis::provider
