/*
 * Runs the whole inference loop over scripted sessions and checks what reaches the channel. A
 * feeding thread sends prepared frames through a bounded channel to the loop, which spreads them
 * over one worker per session and delivers the results in frame order. With idle sampling, a
 * stretch without a ball leads to probes at every stride-th frame: a miss skips the frames held
 * back before it, a hit has them inferred after all. run_loop wires this up and gathers the
 * messages into an Outcome; the SessionScript is shared with the workers and steers hits, delays
 * and failures.
 */
#include "analysis/infer/inference_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "analysis/infer/fake_session.hpp"
#include "support/fake_app.hpp"

namespace {

using analysis::run::InferenceEnd;
using analysis::run::Prepared;
using analysis::run::RunRequest;
using testing_support::FakeSession;
using testing_support::RecordingChannel;
using testing_support::SessionScript;

// The frames run from first without gaps; count may be 0.
struct Feed {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    bool previews = false;
};

// Collected after the loop has returned and the feeding thread has been joined, so it can be read
// without a lock.
struct Outcome {
    std::expected<InferenceEnd, std::string> end;
    std::vector<json> frames;  // every delivered frame, in arrival order
    std::vector<std::string> log_lines;
    std::size_t sessions_back = 0;
    bool passes_before_results = true;
};

Prepared prepared(std::uint64_t idx, bool preview) {
    Prepared p;
    p.index = idx;
    // Times follow 15 frames per second whatever the request says, so frame 104 is at 6.93 s and
    // its clock reads 6.9.
    p.t = static_cast<double>(idx) / 15.0;
    analysis::preprocess::PreparedPass pass;
    pass.tensor = {static_cast<float>(idx)};  // the fake session reads the frame from it
    pass.pre_ms = 0.25;
    p.passes.push_back(std::move(pass));
    if (preview) p.preview = std::vector<std::uint8_t>(640 * 640 * 3, 20);
    // The frame fills the 640 canvas without scaling or offset, so no mapping changes the
    // detections.
    p.geometry = {640, 640, 1, 0, 0};
    return p;
}

// These reach the loop through the setup, not through the request's own idle fields. They have an
// effect only when the request turns idle sampling on.
struct Idle {
    std::uint64_t stride = 1;
    std::int64_t window = 1;
};

// Runs the loop with `sessions` fake sessions over a decoder stand-in that blocks on the
// bounded channel of 4, as the real one does.
Outcome run_loop(RunRequest request, const std::shared_ptr<SessionScript>& script, int sessions, Feed feed,
                 Idle idle = {}, std::atomic<bool>* stop_flag = nullptr, bool null_session = false) {
    std::atomic<bool> own_stop{false};
    // A test that stops the loop passes its own flag; otherwise a local one stays false
    // throughout.
    std::atomic<bool>& stop = stop_flag ? *stop_flag : own_stop;
    auto channel = std::make_shared<RecordingChannel>();
    auto [tx, rx] = util::bounded<Prepared>(4);
    // The thread owns the sender, so the channel closes when it has finished, and that tells the
    // loop that no more frames will come. A failed send means the receiver is gone, and the thread
    // then gives up.
    std::thread decoder([tx = std::move(tx), feed]() mutable {
        for (std::uint64_t i = 0; i < feed.count; ++i)
            if (!tx.send(prepared(feed.first + i, feed.previews))) return;
    });

    // The setup stores only a pointer to this list, so it has to outlive the loop.
    analysis::engine::SessionList returned;
    analysis::run::InferenceSetup setup;
    setup.prepared = std::move(rx);
    for (int i = 0; i < sessions; ++i)
        setup.sessions.push_back(null_session ? nullptr : std::make_unique<FakeSession>(script));
    setup.returned = &returned;
    setup.stop = &stop;
    // The loop has to know the first index: delivery in frame order starts from it, and the feed
    // need not start at 0.
    request.start_frame = feed.first;
    setup.request = &request;
    setup.channel = channel;
    setup.idle_stride = idle.stride;
    setup.idle_window = idle.window;

    // The loop runs on this thread and takes over the setup with the receiver and the sessions in
    // it.
    Outcome out{analysis::run::inference_loop(std::move(setup)), {}, {}, 0, true};
    decoder.join();  // must not hang: the loop has let go of the channel
    // Counts the sessions handed back for reuse; the tests expect all of them, also after an error
    // or a stop.
    out.sessions_back = returned.take_all().size();
    bool seen_results = false;
    for (const auto& m : channel->snapshot()) {
        if (m["type"] == "results") {
            seen_results = true;
            // Results travel in batches of at most 8 frames, so one message may hold several.
            EXPECT_LE(m["frames"].size(), 8u);
            for (const auto& f : m["frames"]) out.frames.push_back(f);
        } else if (m["type"] == "log") {
            for (const auto& l : m["lines"]) {
                out.log_lines.push_back(l.get<std::string>());
                // Becomes false if a passes line turns up after the first results, since a reader
                // should learn the passes first.
                if (seen_results && l.get<std::string>().starts_with("[PASSES]")) out.passes_before_results = false;
            }
        }
    }
    return out;
}

// Only switches idle sampling on; stride and window come from the Idle argument of run_loop.
RunRequest idle_request() {
    RunRequest r;
    r.target_fps = 15;
    r.idle_sampling = true;
    return r;
}

std::vector<std::uint64_t> indices(const std::vector<json>& frames) {
    std::vector<std::uint64_t> out;
    for (const auto& f : frames) out.push_back(f["frameIdx"].get<std::uint64_t>());
    return out;
}

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {  // [from, to]
    std::vector<std::uint64_t> out;
    for (auto i = from; i <= to; ++i) out.push_back(i);
    return out;
}

// What a frame became, without the times that vary from run to run.
std::string shape(const json& f) {
    // The kind can be read from the log text alone: a skip ends in ': skip' and a backfilled frame
    // carries (bf) after its number. A backfilled miss thus becomes bf/0, and an inferred hit
    // inferred/1.
    std::string log = f["log"].get<std::string>();
    if (log.ends_with(": skip")) return "skip";
    std::string kind = log.find(" (bf):") != std::string::npos ? "bf" : "inferred";
    return kind + "/" + std::to_string(f["detections"].size());
}

// Given the skipped frames, this counts inferences that ran but whose results were not used.
std::size_t overlap(const std::vector<std::uint64_t>& calls, const std::set<std::uint64_t>& frames) {
    return std::count_if(calls.begin(), calls.end(), [&](std::uint64_t i) { return frames.count(i) > 0; });
}

TEST(InferenceLoop, IdleSamplingSkipsAndBackfillsAlikeWithOneTwoOrThreeSessions) {
    // Window 3, stride 4, from frame 100, a ball at 100 and 111 only.
    const std::vector<std::pair<std::uint64_t, std::string>> expected = {
        {100, "inferred/1"}, {101, "inferred/0"}, {102, "inferred/0"}, {103, "inferred/0"},
        {104, "skip"},       {105, "skip"},       {106, "skip"},       {107, "inferred/0"},
        {108, "bf/0"},       {109, "bf/0"},       {110, "bf/0"},       {111, "inferred/1"},
    };
    // After the ball at 100, three misses at 101 to 103 fill the window and idle mode begins. The
    // probe at 103 + 4 = 107 misses, so 104 to 106 are skipped; the probe at 111 hits, so 108 to
    // 110 are backfilled. The outcome must not depend on the number of sessions.
    for (int sessions : {1, 2, 3}) {
        auto script = std::make_shared<SessionScript>();
        script->hits = {100, 111};
        // Uneven inference times, so that replies come back out of order with several sessions.
        script->delays = {{100, std::chrono::milliseconds(30)},
                          {104, std::chrono::milliseconds(40)},
                          {107, std::chrono::milliseconds(20)},
                          {109, std::chrono::milliseconds(25)}};
        auto out = run_loop(idle_request(), script, sessions, {100, 12}, {4, 3});
        ASSERT_TRUE(out.end) << out.end.error();
        ASSERT_EQ(out.frames.size(), expected.size()) << sessions;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(out.frames[i]["frameIdx"], expected[i].first) << sessions;
            EXPECT_EQ(shape(out.frames[i]), expected[i].second) << sessions << " frame " << expected[i].first;
        }
        EXPECT_EQ(out.frames[7 - 3]["log"], "[00:00:06.9] frame 104: skip");
        const json& skip = out.frames[4];
        EXPECT_EQ(skip["timings"].size(), 2u);  // its wait, and the delivery thread's time
        EXPECT_TRUE(skip["timings"].contains("frameWait"));
        EXPECT_TRUE(skip["timings"].contains("delivery"));
        EXPECT_TRUE(skip["detections"].empty());
        // Frame 108: unlike a skip, a backfilled frame has been through a full inference and
        // carries its times.
        const json& bf = out.frames[8];
        for (const char* key : {"frameWait", "preFull", "runFull", "decFull", "delivery"})
            EXPECT_TRUE(bf["timings"].contains(key)) << key;
        EXPECT_TRUE(bf["log"].get<std::string>().starts_with("[00:00:07.2] frame 108 (bf): miss [full "));

        EXPECT_EQ(out.end->delivered, 12u);
        EXPECT_FALSE(out.end->was_stopped);
        const auto calls = script->called();
        // With several sessions, frames 104 to 106 may already be running when idle mode begins.
        // How many depends on timing, so the number is taken from the script's record.
        const std::size_t discarded = overlap(calls, {104, 105, 106});
        // 12 frames less 3 skipped leaves 9 inferences, and 9 / 12 is 0.75. The 3 backfilled
        // frames are among the 9, while discarded inferences are not counted here.
        std::vector<std::string> summary = {
            "[INFERENCE] 9 inferences for 12 sampled frames (0.75 per frame), skipped 3, backfilled 3"};
        if (sessions > 1)
            summary.push_back("[INFERENCE] " + std::to_string(sessions) + " inference sessions; " +
                              std::to_string(discarded) + " inferences run ahead and discarded");
        EXPECT_EQ(out.end->summary_lines, summary);
        if (sessions == 1) {
            // Nothing runs ahead with one session: exactly the frames used, the probe that found
            // the ball before the frames it backfilled.
            EXPECT_EQ(calls, (std::vector<std::uint64_t>{100, 101, 102, 103, 107, 111, 108, 109, 110}));
        }
        EXPECT_EQ(out.sessions_back, static_cast<std::size_t>(sessions));
        // The passes are logged once for the run, not once for each frame.
        EXPECT_EQ(std::count(out.log_lines.begin(), out.log_lines.end(), "[PASSES] full (no ROI crop)"), 1);
        EXPECT_TRUE(out.passes_before_results);
    }
}

TEST(InferenceLoop, SkipLineClockText) {
    auto script = std::make_shared<SessionScript>();
    // With no ball at all the window already counts from the first frame: 100 to 102 are inferred
    // and idle mode starts one frame earlier than after a hit at 100. The next probe is 106, and
    // 107 is left over when the feed ends.
    auto out = run_loop(idle_request(), script, 1, {100, 8}, {4, 3});
    ASSERT_TRUE(out.end);
    ASSERT_EQ(out.frames.size(), 8u);
    EXPECT_EQ(out.frames[4]["log"], "[00:00:06.9] frame 104: skip");
    EXPECT_EQ(out.frames[7]["log"], "[00:00:07.1] frame 107: skip");
}

TEST(InferenceLoop, OutOfOrderRepliesAreHandedOnInFrameOrder) {
    auto script = std::make_shared<SessionScript>();
    for (std::uint64_t i = 0; i < 40; ++i) {
        // Every third frame is slow, so with three sessions the frames after it tend to finish
        // first.
        if (i % 3 == 0) script->delays[i] = std::chrono::milliseconds(15);
        if (i % 5 == 0) script->hits.insert(i);
    }
    RunRequest request;
    request.target_fps = 15;
    auto out = run_loop(request, script, 3, {0, 40});
    ASSERT_TRUE(out.end);
    EXPECT_EQ(indices(out.frames), range(0, 39));
    // Balls sit at multiples of 5, so this also proves that each reply was matched to its own
    // frame.
    for (const auto& f : out.frames)
        EXPECT_EQ(f["detections"].size(), f["frameIdx"].get<std::uint64_t>() % 5 == 0 ? 1u : 0u);
    EXPECT_EQ(out.end->summary_lines.front(),
              "[INFERENCE] 40 inferences for 40 sampled frames (1.00 per frame), skipped 0, backfilled 0");
    // Without idle sampling no frame is skipped, so no inference can be wasted even with three
    // sessions.
    EXPECT_EQ(out.end->summary_lines.back(), "[INFERENCE] 3 inference sessions; 0 inferences run ahead and discarded");
}

TEST(InferenceLoop, RepliesOfSkippedFramesAreDiscardedEarlyOrLate) {
    // No ball ever: idle after the first frame, probes every 4th frame, the rest skipped. Frames
    // sent ahead before idle mode began are skipped, whether their replies came before or after.
    for (int sessions : {2, 3}) {
        auto script = std::make_shared<SessionScript>();
        // Holding back frame 0 lets later frames be sent before its miss starts idle mode. The
        // delay on frame 2 allows its reply to arrive after the frame has been skipped.
        script->delays = {{0, std::chrono::milliseconds(40)}, {2, std::chrono::milliseconds(30)}};
        auto out = run_loop(idle_request(), script, sessions, {0, 21}, {4, 1});
        ASSERT_TRUE(out.end);
        EXPECT_EQ(indices(out.frames), range(0, 20));
        std::set<std::uint64_t> skipped;
        for (const auto& f : out.frames)
            if (shape(f) == "skip") skipped.insert(f["frameIdx"].get<std::uint64_t>());
        EXPECT_EQ(skipped.size(), 15u);  // all but 0, 4, 8, 12, 16, 20
        // The count varies with timing, so the summary is compared with what the sessions really
        // ran.
        const auto discarded = overlap(script->called(), skipped);
        EXPECT_EQ(out.end->summary_lines.at(1), "[INFERENCE] " + std::to_string(sessions) + " inference sessions; " +
                                                    std::to_string(discarded) + " inferences run ahead and discarded");
    }
}

TEST(InferenceLoop, AWorkerErrorEndsTheLoopAfterTheFramesBeforeIt) {
    struct Case {
        const char* name;
        bool throws;
        std::string error;
    };
    // An error returned by a session and an exception thrown on the worker's thread must both end
    // up as the loop's error. An exception that escaped a thread would end the whole program.
    for (const Case& c : {Case{"error", false, "RF-DETR logits must have at least 2 columns; got width 1"},
                          Case{"throw", true, "session exploded"}}) {
        for (int sessions : {1, 3}) {
            auto script = std::make_shared<SessionScript>();
            if (c.throws) script->throws = {5};
            else script->errors = {{5, c.error}};
            // A long feed: the decoder stand-in is blocked on the full channel when the loop fails.
            RunRequest request;
            auto out = run_loop(request, script, sessions, {0, 500});
            ASSERT_FALSE(out.end) << c.name;
            EXPECT_EQ(out.end.error(), c.error);
            // With three sessions, frames after 5 may have finished already, but they must not be
            // delivered past the gap. Frames 0 to 4 still arrive before the error ends the loop.
            EXPECT_EQ(indices(out.frames), range(0, 4)) << c.name << " " << sessions;
            // The session that failed comes back as well, even after it threw.
            EXPECT_EQ(out.sessions_back, static_cast<std::size_t>(sessions));
        }
    }
}

TEST(InferenceLoop, StopMidRunReturnsWithoutHandingOnDeferredFrames) {
    // Idle after frame 0; frames 1-3 skipped at probe 4; frames 5-7 are deferred when the stop
    // comes during probe 8, whose reply is held back well past the loop's 200 ms slices.
    std::atomic<bool> stop{false};
    auto script = std::make_shared<SessionScript>();
    // Runs on the worker's thread while the loop reads the flag on another, which is why the flag
    // is atomic. It comes before the scripted delay, so the stop is set long before the reply.
    script->on_call = [&stop](std::uint64_t idx) {
        if (idx == 8) stop = true;
    };
    script->delays = {{8, std::chrono::milliseconds(1500)}};
    auto out = run_loop(idle_request(), script, 1, {0, 1000}, {4, 1}, &stop);
    ASSERT_TRUE(out.end) << out.end.error();
    EXPECT_TRUE(out.end->was_stopped);
    // The last frame settled before the stop is probe 4. Frames 5 to 7 were waiting for probe 8
    // and are dropped, not turned into skips.
    EXPECT_EQ(indices(out.frames), range(0, 4));
    EXPECT_EQ(out.end->delivered, 5u);
    // The worker was in the middle of an inference at the stop, and its session is still handed
    // back.
    EXPECT_EQ(out.sessions_back, 1u);
}

TEST(InferenceLoop, StopWhileFramesAreFlowing) {
    std::atomic<bool> stop{false};
    auto script = std::make_shared<SessionScript>();
    script->on_call = [&stop](std::uint64_t idx) {
        if (idx == 30) stop = true;
    };
    RunRequest request;
    auto out = run_loop(request, script, 3, {0, 100000}, {}, &stop);
    ASSERT_TRUE(out.end);
    EXPECT_TRUE(out.end->was_stopped);
    // Where the stop takes effect depends on timing, so only the absence of gaps is checked: with
    // n frames delivered they must be 0 to n - 1.
    EXPECT_EQ(indices(out.frames), range(0, out.end->delivered - 1));
    EXPECT_LT(out.end->delivered, 100000u);
    EXPECT_EQ(out.sessions_back, 3u);
}

TEST(InferenceLoop, FramesDeferredAtTheEndBecomeSkipsWithoutPreviews) {
    auto script = std::make_shared<SessionScript>();
    // Frame 0 starts idle mode and probe 4 settles 1 to 3. The next probe would be 8, but the feed
    // ends at 6, so 5 and 6 have nothing to settle them and become skips.
    auto out = run_loop(idle_request(), script, 1, {0, 7, true}, {4, 1});
    ASSERT_TRUE(out.end);
    ASSERT_EQ(indices(out.frames), range(0, 6));
    const std::vector<std::string> shapes = {"inferred/0", "skip", "skip", "skip", "inferred/0", "skip", "skip"};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(shape(out.frames[i]), shapes[i]) << i;
        // Frames skipped by a probe keep their preview; those left over at the end are delivered
        // without one.
        EXPECT_EQ(out.frames[i].contains("previewJpeg"), i < 5) << i;
    }
    // Two of seven frames were inferred, and 2 / 7 rounds to 0.29.
    EXPECT_EQ(out.end->summary_lines.front(),
              "[INFERENCE] 2 inferences for 7 sampled frames (0.29 per frame), skipped 5, backfilled 0");
}

TEST(InferenceLoop, NoFramesAtAll) {
    auto script = std::make_shared<SessionScript>();
    RunRequest request = idle_request();
    request.idle_ignore_static = true;
    auto out = run_loop(request, script, 1, {0, 0});
    ASSERT_TRUE(out.end);
    // The average for no frames is given as 0.00 and must not divide by zero. The second line is
    // there because the request ignores static objects.
    EXPECT_EQ(out.end->summary_lines,
              (std::vector<std::string>{
                  "[INFERENCE] 0 inferences for 0 sampled frames (0.00 per frame), skipped 0, backfilled 0",
                  "[IDLE] stationary detections ignored for idle decisions: 0"}));
    EXPECT_TRUE(out.frames.empty());
    EXPECT_TRUE(out.log_lines.empty());  // no passes line without a frame
    EXPECT_EQ(out.end->delivered, 0u);
}

TEST(InferenceLoop, WorkersThatAllEndAreReportedNotAwaited) {
    auto script = std::make_shared<SessionScript>();
    RunRequest request;
    // The workers get null sessions and end without sending a reply. A loop that only waited for
    // replies would hang here.
    auto out = run_loop(request, script, 2, {0, 50}, {}, nullptr, /*null_session=*/true);
    ASSERT_FALSE(out.end);
    EXPECT_EQ(out.end.error(), "inference workers ended unexpectedly");
    EXPECT_TRUE(out.frames.empty());
}

TEST(InferenceLoop, IdleNumbersRoundHalfAwayAndSaturate) {
    struct Case {
        double stride, window_sec, fps;
        std::uint64_t idle_stride;
        std::int64_t idle_window;
    };
    // A window of 0.5 s at 15 fps is 7.5 frames and becomes 8; 0.1 s is 1.5 and becomes 2. A
    // stride of 2.5 gives 3, where rounding to even would give 2. Zero and negative values are
    // raised to 1. Huge values have to be capped before the conversion, because turning a double
    // that is out of range into an integer is undefined.
    const std::vector<Case> cases = {
        {5, 0.5, 15, 5, 8},
        {1.49, 0.09, 15, 1, 1},
        {1.5, 0.1, 15, 2, 2},
        {0, 0, 15, 1, 1},
        {-7, -2, 15, 1, 1},
        {2.5, 1e300, 1000, 3, std::numeric_limits<std::int64_t>::max()},
        {1e300, 1, 15, std::numeric_limits<std::uint64_t>::max(), 15},
    };
    for (const auto& c : cases) {
        RunRequest r;
        r.idle_stride = c.stride;
        r.idle_window_sec = c.window_sec;
        r.target_fps = c.fps;
        EXPECT_EQ(analysis::run::idle_stride_of(r), c.idle_stride) << c.stride;
        EXPECT_EQ(analysis::run::idle_window_of(r), c.idle_window) << c.window_sec;
    }
}

TEST(InferenceLoop, PassesLine) {
    using analysis::geometry::Pass;
    using analysis::geometry::PassPlan;
    // Left at its defaults, a plan stands for the full pass, as the first expected line shows.
    PassPlan full;
    PassPlan crop;
    crop.pass = Pass::Crop;
    analysis::geometry::CropBox box;
    box.geometry.sx = 610;
    box.geometry.sy = 402;
    box.geometry.sw = 640;
    box.geometry.sh = 360;
    box.crop_x1 = 610;
    box.crop_y1 = 402;
    box.crop_scale = 0.8;
    crop.crop = box;
    // The plan holds the geometry beside the crop box, so both are filled with the same values
    // here.
    crop.geometry = box.geometry;
    // The note about the missing crop appears only when no plan has one; a crop on its own gets
    // the same details as full and crop together.
    EXPECT_EQ(analysis::run::passes_line({full}), "[PASSES] full (no ROI crop)");
    EXPECT_EQ(analysis::run::passes_line({full, crop}),
              "[PASSES] full+crop; ROI crop 640x360px at (610,402), magnification 0.800");
    EXPECT_EQ(analysis::run::passes_line({crop}),
              "[PASSES] crop; ROI crop 640x360px at (610,402), magnification 0.800");
}

}  // namespace
