// One run with stand-in pieces: its exact events for every outcome, the pool's give-back, and
// the ways a run must always reach its end.
#include "analysis/run/run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "analysis/protocol/run_events.hpp"
#include "analysis/run_fakes.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::run::RunRequest;
using testing_support::FakeChooser;
using testing_support::FakeDecoder;
using testing_support::FakeLoader;
using testing_support::flat_events;
using testing_support::RecordingChannel;
using testing_support::TempDir;

// The expected events in the text form of flat_events, which joins the lines of one log event with
// " | " and shows a load time as #.#, so that the comparison does not depend on the machine's
// speed.
const std::string CACHED = "log: [ENGINE] cached provider: CPU, 1 session";
const std::string LOADED = "log: [ENGINE] native engine: CPU, 1 inference session (model loaded in #.#s)";
const std::string REUSED = "log: [ENGINE] native engine: CPU, 1 inference session (prepared engine reused)";
const std::string PASSES = "log: [PASSES] full (no ROI crop)";
const std::string FINISHED = "log: [ENGINE] run threads finished";
// This one has no "log: " prefix because it appears in the middle of the closing log event,
// between other lines.
const std::string PROVIDER_LINE = "[ENGINE] provider CPU, adapter not reported, 1 inference session";

// Six grid times: 0 to 5/15 s.
RunRequest short_request() {
    // 0.39 s at 15 per second: 5/15 = 0.333 lies below the duration and 6/15 = 0.4 does not, which
    // leaves indices 0 to 5.
    RunRequest r;
    r.video_path = "/videos/match.mp4";
    r.target_fps = 15;
    r.duration_sec = 0.39;
    r.idle_stride = 1;
    r.idle_window_sec = 1;
    return r;
}

// Everything one run needs, with the parts a test may change before or between runs. The pool
// belongs to the harness and not to a run, so a second run() on the same harness can find the
// engine that the first gave back.
struct Harness {
    TempDir dir;
    RunRequest request = short_request();
    FakeChooser chooser;
    FakeLoader loader;
    FakeDecoder decoder;
    std::shared_ptr<analysis::pool::Pool> pool = std::make_shared<analysis::pool::Pool>();
    bool diagnostic = false;
    std::optional<std::uint64_t> forced;
    std::vector<std::vector<std::string>> diag_takes;  // what each take of [DIAG] lines answers
    bool stopped_at_start = false;
    std::shared_ptr<std::atomic<bool>> stop;  // the flag of the latest run

    // The callbacks capture this and read the fields when they are called, so a change made
    // between two runs takes effect. The harness must therefore stay in place for as long as these
    // deps are in use.
    analysis::run::RunDeps deps() {
        analysis::run::RunDeps d;
        d.choose = chooser.chooser();
        d.loader = loader.loader();
        d.pool = pool;
        d.diagnostic = [this] { return diagnostic; };
        d.forced_sessions = [this] { return forced; };
        // Each take removes and returns the front batch, and gives an empty list once they are
        // used up. With {{"load"}, {"end 1", "end 2"}}, the first take gives one line, the second
        // two and the third none.
        d.diagnostic_lines = [this] {
            if (diag_takes.empty()) return std::vector<std::string>{};
            auto lines = diag_takes.front();
            diag_takes.erase(diag_takes.begin());
            return lines;
        };
        d.start_decoder = decoder.starter();
        return d;
    }

    // Each run gets a new channel and a new stop flag. The flag is stored in the harness before
    // the run starts, so that a model callback can raise it while the run is under way.
    std::vector<json> run() {
        auto channel = std::make_shared<RecordingChannel>();
        stop = std::make_shared<std::atomic<bool>>(stopped_at_start);
        analysis::run::RunContext ctx{request, "/models/velmora-rally.onnx", dir.path(), stop, 7, channel};
        analysis::run::run(std::move(ctx), deps());
        return channel->snapshot();
    }
};

// Every results event comes before the one terminal event.
void expect_one_terminal_after_results(const std::vector<json>& events, const std::string& what) {
    auto terminal = std::find_if(events.begin(), events.end(), testing_support::is_terminal);
    ASSERT_NE(terminal, events.end()) << what;
    EXPECT_EQ(std::count_if(events.begin(), events.end(), testing_support::is_terminal), 1) << what;
    EXPECT_TRUE(std::none_of(terminal, events.end(), [](const json& e) { return e["type"] == "results"; })) << what;
}

TEST(RunOutcomes, EachOutcomeSendsItsExactEvents) {
    const std::string summary6 =
        "[INFERENCE] 6 inferences for 6 sampled frames (1.00 per frame), skipped 0, backfilled 0";
    const std::string summary0 =
        "[INFERENCE] 0 inferences for 0 sampled frames (0.00 per frame), skipped 0, backfilled 0";
    // events is the full list in order, and frames holds the indices delivered in results events.
    // For an outcome that delivers nothing, frames is empty.
    struct Case {
        const char* what;
        std::function<void(Harness&)> setup;
        std::vector<std::string> events;
        std::vector<std::uint64_t> frames;
    } cases[] = {
        {"no provider choice",
         [](Harness& h) { h.chooser.answer = std::unexpected(std::string("no provider")); },
         {R"j({"reason":"no provider","stage":"provider","type":"startError"})j"},
         {}},
        {"engine load failed",
         [](Harness& h) {
             // The only load fails, so no engine exists and no thread is started: the finished
             // line is absent. The waiting [DIAG] lines go out before the terminal event even
             // though the diagnostic switch is off.
             h.loader.failing = {1};
             h.diag_takes = {{"[DIAG] a", "[DIAG] b"}};
         },
         {CACHED, "log: [DIAG] a | [DIAG] b", R"j({"reason":"CPU: boom","stage":"model","type":"startError"})j"},
         {}},
        {"decoder thread not created",
         [](Harness& h) { h.decoder.cannot_start = true; },
         {CACHED, LOADED,
          R"j({"reason":"Resource temporarily unavailable (os error 11)","stage":"video","type":"startError"})j"},
         {}},
        {"inference failed",
         [](Harness& h) { h.loader.model->fail_from = 1; },
         {CACHED, LOADED, PASSES, R"j({"error":"bad input","type":"error"})j", FINISHED},
         {}},
        {"decoder failed before any frame",
         [](Harness& h) {
             // With no frame at all, a decoder failure is a startError at the video stage and no
             // [PASSES] line is sent. The next case fails after six frames, and there the same
             // kind of failure becomes an error event with the prefix "decoder: ".
             h.decoder.frames.clear();
             h.decoder.fails = "cannot open the file";
         },
         {CACHED, LOADED, R"j({"reason":"cannot open the file","stage":"video","type":"startError"})j", FINISHED},
         {}},
        {"decoder failed after frames",
         [](Harness& h) { h.decoder.fails = "read error"; },
         {CACHED, LOADED, PASSES, "results: 6", R"j({"error":"decoder: read error","type":"error"})j", FINISHED},
         {0, 1, 2, 3, 4, 5}},
        {"decoder ended without a status",
         [](Harness& h) { h.decoder.no_status = true; },
         {CACHED, LOADED, PASSES, "results: 6",
          R"j({"error":"decoder: decoder thread ended unexpectedly","type":"error"})j", FINISHED},
         {0, 1, 2, 3, 4, 5}},
        {"stopped",
         [](Harness& h) { h.stopped_at_start = true; },
         {CACHED, LOADED, "log: [ENGINE] decoder: scripted | " + PROVIDER_LINE + " | " + summary0,
          R"j({"type":"stopped"})j", FINISHED},
         {}},
        {"stopped while the decoder failed",
         [](Harness& h) {
             // A stop wins over the decoder's failure: the run ends as stopped, and the failure
             // shows only in the closing log, which lacks the decoder's own line.
             h.stopped_at_start = true;
             h.decoder.fails = "read error";
         },
         {CACHED, LOADED, "log: " + PROVIDER_LINE + " | " + summary0, R"j({"type":"stopped"})j", FINISHED},
         {}},
        {"all frames done",
         [](Harness&) {},
         {CACHED, LOADED, PASSES, "results: 6", "log: [ENGINE] decoder: scripted | " + PROVIDER_LINE + " | " + summary6,
          R"j({"type":"ended"})j", FINISHED},
         {0, 1, 2, 3, 4, 5}},
        {"all frames done with diagnostics",
         [](Harness& h) {
             h.diagnostic = true;
             // The first batch is taken around the engine load and goes out before the engine
             // line. The second is taken at the end and joins the closing log event after the
             // summary.
             h.diag_takes = {{"[DIAG] load"}, {"[DIAG] end 1", "[DIAG] end 2"}};
         },
         {CACHED, "log: [DIAG] load", LOADED, PASSES, "results: 6",
          "log: [ENGINE] decoder: scripted | " + PROVIDER_LINE + " | " + summary6 + " | [DIAG] end 1 | [DIAG] end 2",
          R"j({"type":"ended"})j", FINISHED},
         {0, 1, 2, 3, 4, 5}},
        {"first run on the device",
         [](Harness& h) {
             // The notice and the benchmark's lines take the place of the cached provider line,
             // each in an event of its own.
             h.chooser.benchmarked = true;
             h.chooser.bench_lines = {"[ENGINE] bench 1", "[ENGINE] bench 2"};
         },
         {"log: [ENGINE] first run on this device: benchmarking execution providers (once, up to a minute)",
          "log: [ENGINE] bench 1", "log: [ENGINE] bench 2", LOADED, PASSES, "results: 6",
          "log: [ENGINE] decoder: scripted | " + PROVIDER_LINE + " | " + summary6, R"j({"type":"ended"})j", FINISHED},
         {0, 1, 2, 3, 4, 5}},
    };
    // A new harness for each case means an empty pool, so no case can reuse an engine from the one
    // before.
    for (const auto& c : cases) {
        Harness h;
        c.setup(h);
        auto events = h.run();
        // Comparing the whole list catches an extra or misplaced event as well as a missing one.
        EXPECT_EQ(flat_events(events), c.events) << c.what;
        EXPECT_EQ(testing_support::frame_indices(events), c.frames) << c.what;
        expect_one_terminal_after_results(events, c.what);
    }
}

TEST(RunOutcomes, SessionLinesNameTheCachedCountThenTheCountInUse) {
    Harness h;
    // The cached choice says three sessions and the forced count says one. The first line must
    // still report the cached three, while the engine line and the provider line report the one in
    // use.
    h.chooser.answer = testing_support::cpu_choice(3);
    h.forced = 1;
    auto flat = flat_events(h.run());
    ASSERT_GE(flat.size(), 3u);
    EXPECT_EQ(flat[0], "log: [ENGINE] cached provider: CPU, 3 sessions");
    EXPECT_EQ(flat[1], "log: [ENGINE] session count forced to 1 by VELMORA_SESSIONS");
    EXPECT_EQ(flat[2], LOADED);
    EXPECT_NE(std::find_if(flat.begin(), flat.end(),
                           [](const std::string& s) { return s.find(PROVIDER_LINE + " | ") != std::string::npos; }),
              flat.end());
}

TEST(RunOutcomes, LoadNotesGoOutWithTheEngineLineOnEveryRunThatUsesIt) {
    Harness h;
    h.chooser.answer = testing_support::cpu_choice(2);
    // The second of two loads fails, so the run goes on with a single session.
    h.loader.failing = {2};
    const std::string note = "log: [ENGINE] session 2 of 2 failed to load (boom); running with 1";
    // The second round loads nothing, yet must repeat the note, so the note has to be kept with
    // the engine in the pool.
    for (const std::string& engine_line : {LOADED, REUSED}) {
        auto flat = flat_events(h.run());
        ASSERT_GE(flat.size(), 3u);
        EXPECT_EQ(flat[0], "log: [ENGINE] cached provider: CPU, 2 sessions");
        EXPECT_EQ(flat[1], note);
        EXPECT_EQ(flat[2], engine_line);
        EXPECT_EQ(flat[flat.size() - 2], R"j({"type":"ended"})j");
    }
    // Both attempts belong to the first run, and the failed one counts too. A third would mean
    // that the second run loaded again.
    EXPECT_EQ(h.loader.count(), 2);
}

// A stop or a decoder failure leaves the sessions intact, so the engine goes back to the pool. It
// does not after an inference error, a throwing worker, a diagnostic run, or a start that fails at
// the load or at the decoder thread.
TEST(RunPool, GiveBackOnlyAfterACleanRunWithEverySession) {
    struct Case {
        const char* what;
        std::function<void(Harness&)> setup;
        bool pooled;  // an engine sits in the pool afterwards
    } cases[] = {
        {"normal end", [](Harness&) {}, true},
        {"stopped", [](Harness& h) { h.stopped_at_start = true; }, true},
        {"stopped mid-run with three workers",
         [](Harness& h) {
             h.request.duration_sec = 20;
             // 600 frames at 30 per second are 20 s of video, or 300 grid times, so a stop at the
             // fourth model call falls well inside the run.
             h.decoder.frames = testing_support::frames_30fps(600);
             h.chooser.answer = testing_support::cpu_choice(3);
             h.loader.model->on_call = [&h](int n) {
                 // Goes through h at call time, because the flag does not exist yet when setup
                 // runs: run() creates it afterwards.
                 if (n == 4) *h.stop = true;
             };
         },
         true},
        {"decoder failed", [](Harness& h) { h.decoder.fails = "read error"; }, true},
        {"inference error", [](Harness& h) { h.loader.model->fail_from = 2; }, false},
        {"worker threw",
         [](Harness& h) {
             h.loader.model->fail_from = 2;
             // Turns the model's failure into a thrown exception instead of a returned error, so
             // the worker itself is put to the test.
             h.loader.model->throws = true;
         },
         false},
        {"diagnostic run", [](Harness& h) { h.diagnostic = true; }, false},
        {"load failed", [](Harness& h) { h.loader.failing = {1}; }, false},
        {"decoder thread not created", [](Harness& h) { h.decoder.cannot_start = true; }, false},
    };
    for (const auto& c : cases) {
        Harness h;
        c.setup(h);
        h.run();
        EXPECT_EQ(h.pool->engine.has_value(), c.pooled) << c.what;
    }
}

TEST(RunPool, TheNextRunReusesAGivenBackEngine) {
    Harness h;
    auto first = flat_events(h.run());
    auto second = flat_events(h.run());
    ASSERT_GE(second.size(), 2u);
    EXPECT_EQ(first[1], LOADED);
    EXPECT_EQ(second[1], REUSED);
    // One load for two runs shows that the second really used the pooled engine and did not merely
    // say so.
    EXPECT_EQ(h.loader.count(), 1);
}

TEST(RunPool, ADiagnosticRunLeavesAPooledEngineAlone) {
    Harness h;
    h.run();
    ASSERT_TRUE(h.pool->engine);
    // Copied before the diagnostic run, to show afterwards that the pool still holds the same
    // engine.
    const std::string key = h.pool->engine->key;
    h.diagnostic = true;
    auto flat = flat_events(h.run());
    EXPECT_EQ(flat[1], LOADED);  // loaded fresh, not taken from the pool
    ASSERT_TRUE(h.pool->engine);
    EXPECT_EQ(h.pool->engine->key, key);
    // One entry per load, in order: false for the ordinary run, true for the diagnostic one.
    EXPECT_EQ(h.loader.loads, (std::vector<bool>{false, true}));
}

// Each of these once made a run wait for ever; every one must reach its terminal event.
TEST(RunEnds, NoHangWhenTheLoopStopsConsumingOrAWorkerDies) {
    struct Case {
        const char* what;
        std::function<void(Harness&)> setup;
        std::string terminal;
    } cases[] = {
        {"the loop fails on frame 1 while the decoder races ahead",
         [](Harness& h) {
             h.request.duration_sec = 20;
             h.decoder.frames = testing_support::frames_30fps(600);
             // The first inference fails while most of the 600 frames are still to come. The
             // decoder must notice that nobody takes its frames any more and must not wait for
             // room.
             h.loader.model->fail_from = 1;
         },
         "error"},
        {"a stop while the decoder is blocked on the full frame channel",
         [](Harness& h) {
             h.request.duration_sec = 20;
             h.decoder.frames = testing_support::frames_30fps(600);
             // Makes the model slower than the scripted decoder, so that the frame channel is full
             // when the third call raises the stop.
             h.loader.model->delay = std::chrono::milliseconds(20);
             h.loader.model->on_call = [&h](int n) {
                 if (n == 3) *h.stop = true;
             };
         },
         "stopped"},
        {"a worker throws while another is alive",
         [](Harness& h) {
             h.request.duration_sec = 20;
             h.decoder.frames = testing_support::frames_30fps(600);
             h.chooser.answer = testing_support::cpu_choice(3);
             // With three workers, one throws while others may still be waiting for work. They
             // must be let go too, or the run could not join them.
             h.loader.model->fail_from = 4;
             h.loader.model->throws = true;
         },
         "error"},
    };
    for (const auto& c : cases) {
        Harness h;
        c.setup(h);
        auto events = h.run();
        expect_one_terminal_after_results(events, c.what);
        auto terminal = std::find_if(events.begin(), events.end(), testing_support::is_terminal);
        // The helper's ASSERT does not end this test, so the iterator may still be end() and must
        // not be dereferenced unchecked.
        if (terminal != events.end()) {
            EXPECT_EQ((*terminal)["type"], c.terminal) << c.what;
        }
        // The finished line has to be the very last event, after the terminal one, in each of
        // these endings.
        EXPECT_EQ(events.back(), analysis::run::log_event({"[ENGINE] run threads finished"})) << c.what;
    }
}

TEST(RunEnds, AnUnexpectedFailureBecomesOneErrorEvent) {
    Harness h;
    auto deps = h.deps();
    // Only the loader is replaced; the other deps still refer to h. The return type is spelled out
    // because a body that only throws would otherwise be deduced as void.
    deps.loader = [](const std::filesystem::path&, analysis::provider::Provider, const std::filesystem::path&,
                     bool) -> std::expected<analysis::engine::Session, std::string> {
        throw std::runtime_error("loader exploded");
    };
    auto channel = std::make_shared<RecordingChannel>();
    analysis::run::run(
        {short_request(), "/m.onnx", h.dir.path(), std::make_shared<std::atomic<bool>>(false), 1, channel}, deps);
    // The exception is caught inside the run and becomes an error event, not a startError. The
    // finished line is absent because the throw came before any run thread was started.
    EXPECT_EQ(flat_events(channel->snapshot()),
              (std::vector<std::string>{CACHED, R"j({"error":"internal error: loader exploded","type":"error"})j"}));
}

TEST(RunEnds, APageThatIsGoneNeverStopsTheRun) {
    // Every send throws, as if the receiving page were gone, so the run must survive a failure at
    // each event it tries to deliver.
    struct Closed : app::Channel {
        void send(const json&) override { throw std::runtime_error("page gone"); }
    };
    Harness h;
    analysis::run::run({short_request(), "/m.onnx", h.dir.path(), std::make_shared<std::atomic<bool>>(false), 1,
                        std::make_shared<Closed>()},
                       h.deps());
    EXPECT_TRUE(h.pool->engine.has_value());  // it ran to its clean end and gave the engine back
    // All six grid times were analysed although not one event could be delivered.
    EXPECT_EQ(h.loader.model->calls, 6);
}

}  // namespace
