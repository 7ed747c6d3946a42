/*
 * Carries one native run through its stages on the calling thread: provider choice, engine from
 * the pool or a fresh load, decoder thread, inference loop, give-back and terminal event. Prepared
 * frames flow from the decoder to the loop through a bounded channel, and the decoder's final
 * status comes back through a second one. The stop flag is shared by the decoder and the loop.
 * Reporter keeps the terminal event unique, so an early failure and the catch-all handlers in run
 * can both report without coordinating.
 */
#include "analysis/run/run.hpp"

#include <chrono>
#include <exception>
#include <string_view>
#include <system_error>

#include "analysis/infer/inference_loop.hpp"
#include "analysis/protocol/run_events.hpp"
#include "analysis/provider/diagnostic_lines.hpp"
#include "analysis/provider/environment.hpp"
#include "analysis/provider/session_override.hpp"
#include "app/app_paths.hpp"
#include "util/number_text.hpp"
#include "util/os_error.hpp"

namespace analysis::run {
namespace {

constexpr const char* THREADS_FINISHED = "[ENGINE] run threads finished";

std::string sessions_text(std::uint64_t n) { return std::to_string(n) + " session" + (n == 1 ? "" : "s"); }

// The run's events. Lets exactly one terminal event through, and closes with the threads line
// when the run got as far as starting its inference threads.
class Reporter {
public:
    explicit Reporter(app::ChannelPtr events) : events_(std::move(events)) {}

    void log(std::string_view line) const { emit_log(events_, line); }
    void lines(const std::vector<std::string>& lines) const {
        if (!lines.empty()) emit_event(events_, log_event(lines));
    }
    // The first call wins and later ones are ignored. The flag is set before emitting, so if
    // emit_event throws, the handler in run does not send a second event.
    void terminal(const json& event) {
        if (terminal_sent_) return;
        terminal_sent_ = true;
        emit_event(events_, event);
    }
    void threads_started() { threads_started_ = true; }
    void finish() const {
        if (threads_started_) log(THREADS_FINISHED);
    }

private:
    app::ChannelPtr events_;
    bool terminal_sent_ = false;
    bool threads_started_ = false;
};

// The decoder thread, joined (with the stop flag set first) on every way out of the run.
struct DecoderThread {
    std::shared_ptr<std::atomic<bool>> stop;
    std::thread thread;

    // Can be called repeatedly: after the first join the thread is no longer joinable. The flag
    // must be set before joining, or the caller could wait for a decoder that still has video
    // left.
    void join() {
        if (!thread.joinable()) return;
        stop->store(true);
        thread.join();
    }
    ~DecoderThread() { join(); }
};

// Each early return sends its terminal event first and leaves the cleanup to the destructors of
// the locals.
void run_steps(RunContext& ctx, const RunDeps& deps, Reporter& out) {
    // An empty diagnostic, forced_sessions, diagnostic_lines or pool has a fallback; choose and
    // start_decoder are called unchecked and must be set.
    const bool diagnostic = deps.diagnostic && deps.diagnostic();
    pool::Pool& engine_pool = deps.pool ? *deps.pool : pool::POOL;
    auto diagnostic_lines = [&deps] {
        return deps.diagnostic_lines ? deps.diagnostic_lines() : std::vector<std::string>{};
    };

    // The provider choice.
    auto chosen = deps.choose(
        ctx.model, ctx.dir,
        [&out] {
            out.log("[ENGINE] first run on this device: benchmarking execution providers (once, up to a minute)");
        },
        [&out](std::string line) { out.log(line); }, [](std::uint32_t) {});
    if (!chosen) {
        out.terminal(start_error_event("provider", chosen.error()));
        return;
    }
    const provider::ProviderChoice choice = std::move(chosen->first);
    const std::string label(provider::label(choice.provider));
    if (chosen->second) out.log("[ENGINE] cached provider: " + label + ", " + sessions_text(choice.sessions));

    // The session count and the engine.
    const pool::SessionCount wanted = pool::wanted_sessions(
        choice.sessions, choice.provider, deps.forced_sessions ? deps.forced_sessions() : std::nullopt);
    if (wanted.line) out.log(*wanted.line);
    // Holds an empty error until one of the two branches below fills it in.
    pool::Taken taken{std::unexpected(std::string()), false, 0};
    if (diagnostic) {
        const auto started = std::chrono::steady_clock::now();
        // A diagnostic run bypasses the pool in both directions: it loads its own engine here and
        // does not give it back at the end.
        taken.engine = pool::load(ctx.model, ctx.dir, choice, wanted.count, true, deps.loader);
        taken.load_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    } else {
        taken = pool::take_or_load(engine_pool, ctx.model, ctx.dir, choice, wanted.count, deps.loader);
    }
    // Sent before the engine is checked, so the lines of a failed load reach the page too.
    out.lines(diagnostic_lines());
    if (!taken.engine) {
        out.terminal(start_error_event("model", taken.engine.error()));
        return;
    }
    pool::Engine engine = std::move(*taken.engine);
    // Remembered now because the sessions are moved out below; the give-back check and the summary
    // need the original count.
    const std::size_t session_count = engine.sessions.size();
    out.lines(engine.notes);
    out.log("[ENGINE] native engine: " + label + ", " + std::to_string(session_count) + " inference session" +
            (session_count == 1 ? "" : "s") + " (" +
            (taken.reused ? std::string("prepared engine reused")
                          : "model loaded in " + util::fixed_text(taken.load_secs, 1) + "s") +
            ")");

    // The decoder. Declared before the channels, so that on an unexpected way out the frame
    // channel is gone (releasing a blocked decoder) before the thread is joined.
    DecoderThread decoder{ctx.stop, {}};
    auto [prepared_tx, prepared_rx] = util::bounded<Prepared>(4);
    // Room for one status lets the decoder post it without a waiting reader, as it is read only
    // after the join.
    auto [status_tx, status_rx] = util::bounded<DecoderStatus>(1);
    try {
        decoder.thread = deps.start_decoder(
            ctx.request, ctx.stop, [events = ctx.events](std::string_view line) { emit_log(events, line); },
            std::move(prepared_tx), std::move(status_tx));
    } catch (const std::system_error& e) {
        out.terminal(start_error_event("video", util::os_error(e.code())));
        return;
    }

    // The inference loop with its workers and the delivery thread.
    engine::SessionList returned;
    // The setup holds plain pointers to the returned list, the stop flag and the request. All
    // three outlive the blocking call to inference_loop.
    InferenceSetup setup;
    setup.prepared = std::move(prepared_rx);
    setup.sessions = std::move(engine.sessions);
    setup.returned = &returned;
    setup.stop = ctx.stop.get();
    setup.request = &ctx.request;
    setup.channel = ctx.events;
    setup.idle_stride = idle_stride_of(ctx.request);
    setup.idle_window = idle_window_of(ctx.request);
    setup.delivery_hooks = deps.delivery_hooks;
    // Marked before the loop starts, so the closing threads line is written even when the loop
    // throws.
    out.threads_started();
    const auto end = inference_loop(std::move(setup));

    // Give back, stop, join.
    std::vector<engine::Session> back = returned.take_all();
    // Only a complete set goes back to the pool. If 2 of 3 sessions returned, the engine is
    // dropped, as it is after a failed loop.
    if (end && !diagnostic && back.size() == session_count) {
        engine.sessions = std::move(back);
        pool::give_back(engine_pool, std::move(engine));
    }
    // Frees sessions that were not given back before waiting for the decoder.
    back.clear();
    // Raising the stop flag here cannot turn an ended run into a stopped one, because the loop's
    // result already holds was_stopped.
    decoder.join();
    // Stands for a decoder that ended without posting a status. After the join nothing more can
    // arrive, so a single non-blocking read is enough.
    DecoderStatus status = std::unexpected(std::string("decoder thread ended unexpectedly"));
    if (DecoderStatus got; status_rx.try_recv(got) == util::RecvStatus::Ok) status = std::move(got);

    // The terminal event.
    if (!end) {
        // An inference error takes precedence over whatever the decoder reported.
        out.terminal(error_event(end.error()));
        return;
    }
    // A decoder error after a requested stop is not reported as a failure. Otherwise the delivered
    // count decides: 0 gives a start error, 120 gives an error during the run.
    if (!status && !end->was_stopped) {
        if (end->delivered == 0) out.terminal(start_error_event("video", status.error()));
        else out.terminal(error_event("decoder: " + status.error()));
        return;
    }
    std::vector<std::string> lines;
    if (status) lines.push_back("[ENGINE] decoder: " + *status);
    lines.push_back("[ENGINE] provider " + label + ", adapter not reported, " + std::to_string(session_count) +
                    " inference session" + (session_count == 1 ? "" : "s"));
    lines.insert(lines.end(), end->summary_lines.begin(), end->summary_lines.end());
    for (auto& line : diagnostic_lines()) lines.push_back(std::move(line));
    out.lines(lines);
    out.terminal(end->was_stopped ? stopped_event() : ended_event());
}

}  // namespace

RunDeps real_run_deps() {
    RunDeps deps;
    deps.choose = provider::choice_or_benchmark;
    deps.loader = pool::session_loader();
    // The empty deleter makes this a non-owning pointer, so dropping the deps leaves the global
    // pool alone.
    deps.pool = std::shared_ptr<pool::Pool>(&pool::POOL, [](pool::Pool*) {});
    // The environment is read when the run asks, not when the deps are built.
    deps.diagnostic = [] { return provider::ort_diag_requested(app::process_env("VELMORA_ORT_DIAG")); };
    deps.forced_sessions = provider::session_override;
    deps.diagnostic_lines = provider::take_diagnostic_lines;
    deps.start_decoder = [](RunRequest request, std::shared_ptr<std::atomic<bool>> stop, LogLine log,
                            util::Sender<Prepared> prepared, util::Sender<DecoderStatus> status) {
        return start_decoder(std::move(request), std::move(stop), std::move(log), std::move(prepared),
                             std::move(status));
    };
    return deps;
}

void run(RunContext context, const RunDeps& deps) noexcept {
    Reporter out(context.events);
    // The inner handlers turn a failure into an event; the outer one catches throws from the
    // reporting itself, which would otherwise terminate the process because of noexcept. The
    // locals of run_steps are already destroyed when a handler runs, so the decoder is joined
    // before finish writes its line.
    try {
        try {
            run_steps(context, deps, out);
        } catch (const std::exception& e) {
            out.terminal(error_event("internal error: " + std::string(e.what())));
        } catch (...) {
            out.terminal(error_event("internal error: unknown failure"));
        }
        out.finish();
    } catch (...) {
        // Nothing more can be said to the page.
    }
}

}  // namespace analysis::run
