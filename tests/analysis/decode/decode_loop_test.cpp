/*
 * Drives decode_loop and start_decoder with scripted readers, so that frame times, interruptions
 * and failures are exact and no video file is needed. Each scripted frame has a shade, which is
 * read back from the prepared tensor to tell which frame served which grid time. Most tests go
 * through run_loop, which receives on a second thread and records frames, log lines and back-off
 * slices. The sender must be dropped before that thread is joined or the channel drained. The
 * SamplingGrid tests cover timing and pixels, Reopen covers recovery, and DecoderThread covers the
 * order of frames and final status.
 */
#include "analysis/decode/decode_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "analysis/decode/scripted_reader.hpp"
#include "analysis/model/preprocess.hpp"

namespace {

using analysis::run::DecoderStatus;
using analysis::run::Prepared;
using analysis::run::RunRequest;
using testing_support::ScriptedReader;
using testing_support::ScriptFrame;
using testing_support::ScriptOpen;

// Plain values taken from one Prepared, so that two runs can be compared without keeping their
// tensors.
struct Served {
    std::uint64_t index;
    double t;
    int shade;  // which scripted frame served this time
    bool preview;
    std::size_t passes;
};

// The shade of a uniform frame, read back from the centre of the first pass's R plane.
int shade_of(const Prepared& p) {
    // Undoes the normalisation (x / 255 - 0.485) / 0.229. Shade 10 is stored as about -1.947,
    // which comes back as 0.0392 * 255 = 10; rounding absorbs the float error.
    const float v = p.passes.at(0).tensor.at(256 * analysis::preprocess::kSide + 256);
    return static_cast<int>(std::lround((v * 0.229f + 0.485f) * 255.0f));
}

struct Outcome {
    DecoderStatus status;
    std::vector<Served> served;
    std::vector<std::string> log;
    std::vector<std::chrono::milliseconds> sleeps;
};

// The defaults give a consumer that reads until the channel closes and a back-off that nobody
// disturbs.
struct Options {
    std::size_t consumer_takes = SIZE_MAX;             // the consumer goes away after this many frames
    std::function<void(std::atomic<bool>&)> on_sleep;  // called on each back-off slice
};

// Runs decode_loop on the calling thread with a consumer beside it, and returns once both are
// done. The consumer is needed because the queue holds just 4 frames.
Outcome run_loop(const RunRequest& request, ScriptedReader& reader, const Options& opt = {}) {
    Outcome out;
    std::atomic<bool> stop{false};
    auto [tx, rx] = util::bounded<Prepared>(4);
    // Belongs to the consumer until the join; moving it into the outcome earlier would be a data
    // race.
    std::vector<Served> served;
    std::thread consumer([&served, &opt, rx = std::move(rx)]() mutable {
        while (served.size() < opt.consumer_takes) {
            std::optional<Prepared> p = rx.recv();
            if (!p) return;
            served.push_back({p->index, p->t, shade_of(*p), p->preview.has_value(), p->passes.size()});
        }
        // Drops the receiving end once the allowed number of frames is taken, which leaves
        // decode_loop sending to nobody.
        rx.reset();
    });
    // The last argument replaces the real wait: it notes the slice and returns at once, so the
    // back-off tests take no real time. It also hands the stop flag to on_sleep, which lets a test
    // raise it in the middle of a wait.
    out.status = analysis::run::decode_loop(
        request, stop, [&](std::string_view line) { out.log.emplace_back(line); }, tx, reader,
        [&](std::chrono::milliseconds slice) {
            out.sleeps.push_back(slice);
            if (opt.on_sleep) opt.on_sleep(stop);
        });
    // Closing the channel is what ends a consumer that still waits for frames, so it has to come
    // before the join.
    tx.reset();
    consumer.join();
    out.served = std::move(served);
    return out;
}

// The duration is the end of the grid on the video's clock, so a start of 1.0 with a duration of
// 1.0 asks for nothing.
RunRequest request(double start, double fps, double duration, std::uint64_t start_frame = 0) {
    RunRequest r;
    r.video_path = "/videos/match.mp4";
    r.start_time = start;
    r.target_fps = fps;
    r.duration_sec = duration;
    r.start_frame = start_frame;
    return r;
}

// Frames first..last at `fps` with the container's rounded times, shaded from 1 up.
std::vector<ScriptFrame> frames_at(double fps, int first, int last, std::optional<std::int64_t> duration) {
    std::vector<ScriptFrame> f;
    // Times are whole microseconds: at 30 fps frames 1, 2 and 3 get 33333, 66667 and 100000.
    // Shades count from the first frame given, not from frame 0, so with first = 342 frame 372 has
    // shade 31.
    for (int k = first; k <= last; ++k) f.push_back({std::llround(k * 1e6 / fps), duration, k - first + 1});
    return f;
}

// n values f(0), f(1), ...
std::vector<int> counting(int n, int (*f)(int)) {
    std::vector<int> v;
    for (int k = 0; k < n; ++k) v.push_back(f(k));
    return v;
}

// Adds the step again and again instead of computing start + k / fps. The two can differ in the
// last bits, and the tests compare times exactly.
std::vector<double> grid_times(double start, double fps, std::size_t n) {
    std::vector<double> t;
    double at = start;
    for (std::size_t k = 0; k < n; ++k, at += 1.0 / fps) t.push_back(at);
    return t;
}

// A grid time is served by the latest frame that has started by then, so one frame may serve
// several times or none.
TEST(SamplingGrid, EachTimeIsServedByTheFrameOnScreen) {
    struct Case {
        const char* name;
        RunRequest request;
        std::vector<ScriptFrame> frames;
        analysis::decoder::VideoInfo info;
        std::vector<int> shades;  // expected serving frame per grid time
        std::size_t offered;      // frames the reader got to hand out
    };
    // With missing durations the grid times are 0, 0.1, 0.2, 0.3 and 0.4. The frame at 0.1 stays
    // on screen until 0.35 and serves three of them, while the one at 0.35 is replaced at 0.4 and
    // serves none. In the tail case the last frame starts at 0.9 and its picture ends at 1.0;
    // 16/15 = 1.067 is still within one more frame, 17/15 = 1.133 is not. In the last case frame
    // 342 is at 11.4 s, so 12.4 s is frame 372, shade 31.
    const std::vector<Case> cases = {
        // Accumulated grid times that land on a frame boundary, a hair short of it or past it,
        // take the frame that starts there: frames 0, 2, 4, ... (shades 1, 3, 5, ...).
        {"30 fps sampled at 15",
         request(0, 15, 4.0),
         frames_at(30, 0, 119, 33333),
         {"v", 4000000, 33333},
         counting(60, [](int k) { return 2 * k + 1; }),
         120},
        {"5 fps source: a frame serves several times",
         request(0, 15, 2.0),
         frames_at(5, 0, 9, 200000),
         {"v", 2000000, 200000},
         counting(30, [](int k) { return k / 3 + 1; }),
         10},
        {"durationSec past the end: the tail stops one frame after the last",
         request(0, 15, 1.5),
         frames_at(10, 0, 9, 100000),
         {"v", 1000000, 100000},
         {1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7, 8, 9, 9, 10, 10, 10},
         10},
        {"missing durations: a frame lasts until the next one",
         request(0, 10, 0.5),
         {{0, std::nullopt, 1}, {100000, std::nullopt, 2}, {350000, std::nullopt, 3}, {400000, std::nullopt, 4}},
         {"v", std::nullopt, std::nullopt},
         {1, 2, 2, 2, 4},
         4},
        {"durationSec at startTime: nothing, the reader stops at the first frame",
         request(1.0, 15, 1.0),
         frames_at(10, 10, 19, 100000),
         {"v", 2000000, 100000},
         {},
         1},
        {"durationSec before startTime",
         request(2.0, 15, 1.0),
         frames_at(10, 20, 29, 100000),
         {"v", 3000000, 100000},
         {},
         1},
        // Reading starts before the start time; the earlier frames serve only the time on
        // screen at 12.4 s, and reading ends once the grid is exhausted.
        {"start time in the middle",
         request(12.4, 15, 13.0, 186),
         frames_at(30, 342, 420, 33333),
         {"v", 14000000, 33333},
         {31, 33, 35, 37, 39, 41, 43, 45, 47},
         48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReader reader(c.frames);
        reader.info = c.info;
        const Outcome out = run_loop(c.request, reader);
        ASSERT_TRUE(out.status.has_value()) << out.status.error();
        EXPECT_EQ(*out.status, "v");
        // One start, at the requested time, also shows that the reader was not reopened.
        ASSERT_EQ(reader.starts, std::vector<double>{c.request.start_time});
        // Shows when reading stops: a loop that read on after the last grid time would be handed
        // more frames.
        EXPECT_EQ(reader.offered.size(), c.offered);
        std::vector<int> shades;
        for (const Served& s : out.served) shades.push_back(s.shade);
        EXPECT_EQ(shades, c.shades);
        const std::vector<double> times = grid_times(c.request.start_time, c.request.target_fps, out.served.size());
        for (std::size_t k = 0; k < out.served.size(); ++k) {
            // Indices go on from the request's start_frame, whatever frame of the video serves the
            // time.
            EXPECT_EQ(out.served[k].index, c.request.start_frame + k);
            EXPECT_EQ(out.served[k].t, times[k]);  // accumulated, bit for bit
            EXPECT_FALSE(out.served[k].preview);
            EXPECT_EQ(out.served[k].passes, 1u);
        }
        EXPECT_TRUE(out.log.empty()) << out.log.front();
    }
}

// The end test has to allow for rounding: a bare comparison with 2.0 would let the sum
// 1.9999999999999998 through as a 31st time.
TEST(SamplingGrid, AtFifteenPerSecondTwoSecondsHoldThirtyTimes) {
    ScriptedReader reader(frames_at(30, 0, 59, 33333));
    reader.info = {"v", 2000000, 33333};
    const Outcome out = run_loop(request(0, 15, 2.0), reader);
    ASSERT_EQ(out.served.size(), 30u);  // the sum after 30 steps, 1.9999999999999998, is the end
    EXPECT_EQ(out.served.back().t, 1.9333333333333331);
}

// The last frame starts at 0.9 and lasts 0.1, so the video ends at 1.000. One further frame length
// is still filled, which admits 16/15 = 1.067 and nothing from 1.1 on. The shortfall is a log
// line, not an error.
TEST(SamplingGrid, AFileShortOfItsDeclaredLengthIsNotFilledWithItsLastFrame) {
    ScriptedReader reader(frames_at(10, 0, 9, 100000));
    reader.info = {"v", 4000000, 100000};  // the container promises 4 s; 1 s was there
    const Outcome out = run_loop(request(0, 15, 4.0), reader);
    ASSERT_TRUE(out.status.has_value());
    ASSERT_FALSE(out.served.empty());
    EXPECT_LT(out.served.back().t, 1.1);
    EXPECT_EQ(out.log, std::vector<std::string>{"[ENGINE] video ends at 1.000s, before its declared length 4.000s; "
                                                "the last analysed frame is 16 at 1.067s"});
}

// The grid has 30 times, numbered 7 to 36. The multiple is taken of the index itself; counted from
// the start of the run, previews would fall on 7 and 22 instead.
TEST(SamplingGrid, PreviewsAreDueOnMultiplesOfFifteen) {
    RunRequest r = request(0, 15, 2.0, 7);
    r.draw_preview = true;
    ScriptedReader reader(frames_at(30, 0, 59, 33333));
    const Outcome out = run_loop(r, reader);
    std::vector<std::uint64_t> with_preview;
    for (const Served& s : out.served)
        if (s.preview) with_preview.push_back(s.index);
    EXPECT_EQ(with_preview, (std::vector<std::uint64_t>{15, 30}));
}

// The size changes at the sixth frame. Later frames must still be served, but with the 8 x 6
// geometry planned from the first one.
TEST(SamplingGrid, AFrameSizeChangeKeepsTheFirstGeometry) {
    std::vector<ScriptFrame> frames = frames_at(10, 0, 9, 100000);
    for (std::size_t k = 5; k < frames.size(); ++k) frames[k].width = 33, frames[k].height = 3;
    ScriptedReader reader(frames);
    RunRequest r = request(0, 10, 1.0);
    r.area_polygon = std::vector<analysis::geometry::Point>{{100, 100}, {500, 100}, {500, 400}, {100, 400}};
    // Unbounded, because decode_loop runs on this same thread and nothing is received until it
    // returns; a small queue would fill up and block.
    auto [tx, rx] = util::unbounded<Prepared>();
    std::atomic<bool> stop{false};
    const DecoderStatus status = analysis::run::decode_loop(r, stop, {}, tx, reader);
    ASSERT_TRUE(status.has_value());
    tx.reset();
    std::vector<int> shades;
    while (auto p = rx.recv()) {
        EXPECT_EQ(p->geometry.orig_w, 8.0);
        EXPECT_EQ(p->geometry.orig_h, 6.0);
        shades.push_back(shade_of(*p));
    }
    ASSERT_FALSE(shades.empty());
    // Together with the next check this shows that reading went on past the change and did not
    // fall back to an older picture.
    EXPECT_TRUE(std::is_sorted(shades.begin(), shades.end()));
    EXPECT_EQ(shades.back(), 10);  // a frame of the new size
}

// Compares the tensors from decode_loop with those computed directly from the complete picture.
// The pattern varies with position, so a wrong offset or stride in the held copy would change the
// result, and the odd size exercises the rounding at the edges.
TEST(SamplingGrid, TheHeldCopyGivesTheSameTensorsAsTheWholeFrame) {
    const int w = 1001, h = 701;
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(w * h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                whole[(static_cast<std::size_t>(y) * w + x) * 4 + c] =
                    c == 3 ? 255 : testing_support::pattern_byte(x, y, c);
    // Describes the complete picture: origin 0, 0 and full width and height, with rows of w * 4
    // bytes.
    analysis::preprocess::FrameView view{whole.data(), w, h, static_cast<std::size_t>(w) * 4, 0, 0, w, h};
    const std::vector<analysis::geometry::Point> court = {{200, 250}, {420, 250}, {420, 380}, {200, 380}};
    for (bool crop_only : {false, true}) {
        SCOPED_TRACE(crop_only);
        // A single grid time: the next one, 0.1, is already the end. This is why the second
        // receive below must find nothing.
        RunRequest r = request(0, 10, 0.1);
        r.area_polygon = court;
        r.crop_only_with_roi = crop_only;
        ScriptedReader reader(std::vector<ScriptFrame>{{0, 100000, -1, w, h}});
        auto [tx, rx] = util::unbounded<Prepared>();
        std::atomic<bool> stop{false};
        ASSERT_TRUE(analysis::run::decode_loop(r, stop, {}, tx, reader).has_value());
        // With the sender gone the final receive returns empty instead of waiting.
        tx.reset();
        std::optional<Prepared> p = rx.recv();
        ASSERT_TRUE(p.has_value());
        const auto plan = analysis::geometry::plan_passes(analysis::geometry::frame_geometry(w, h), court, crop_only);
        const auto reference = analysis::preprocess::prepare_passes(plan, view);
        ASSERT_EQ(p->passes.size(), reference.size());
        // Crop-only drops the full pass and leaves the crop; otherwise both are prepared.
        ASSERT_EQ(p->passes.size(), crop_only ? 1u : 2u);
        // Compared inside EXPECT_TRUE so that a mismatch does not print whole tensors.
        for (std::size_t i = 0; i < reference.size(); ++i) EXPECT_TRUE(p->passes[i].tensor == reference[i].tensor);
        EXPECT_FALSE(rx.recv().has_value());
    }
}

// Runs the same script twice, with pixels lent along with each frame and with pixels converted on
// request. The results must agree, and the second run must convert a frame once at most, however
// many times or previews it serves.
TEST(SamplingGrid, OnDemandPixelsAreConvertedOnlyForFramesThatServeATime) {
    struct Case {
        const char* name;
        RunRequest request;
        std::vector<ScriptFrame> frames;
        int converted;  // frames that serve at least one grid time
    };
    RunRequest previews = request(0, 15, 2.0, 7);
    previews.draw_preview = true;
    // From 1.0 to 2.0 s there are 15 grid times on 15 different frames, so 15 conversions. At 5
    // fps each frame covers three grid times, so 15 times need just 5.
    const std::vector<Case> cases = {
        // 30 grid times below 2 s: every second frame.
        {"every second frame of 30 fps at 15 per second", request(0, 15, 2.0), frames_at(30, 0, 59, 33333), 30},
        {"frames without durations", request(0, 15, 2.0), frames_at(30, 0, 59, std::nullopt), 30},
        {"previews from the same conversions", previews, frames_at(30, 0, 59, 33333), 30},
        {"frames before the start time are never converted", request(1.0, 15, 2.0), frames_at(30, 0, 59, 33333), 15},
        {"one frame serves several times", request(0, 15, 1.0), frames_at(5, 0, 4, 200000), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReader lent(c.frames);
        ScriptedReader on_demand(c.frames);
        on_demand.on_demand = true;
        const Outcome want = run_loop(c.request, lent);
        const Outcome got = run_loop(c.request, on_demand);
        ASSERT_TRUE(got.status.has_value());
        ASSERT_EQ(got.served.size(), want.served.size());
        for (std::size_t i = 0; i < want.served.size(); ++i) {
            EXPECT_EQ(got.served[i].index, want.served[i].index);
            EXPECT_EQ(got.served[i].t, want.served[i].t);
            EXPECT_EQ(got.served[i].shade, want.served[i].shade);
            EXPECT_EQ(got.served[i].preview, want.served[i].preview);
        }
        EXPECT_EQ(on_demand.conversions, c.converted);
    }
}

// The frame at 0.05 arrives after the one at 0.1 and is dropped. The frame at 0.3 is still held
// when the failure comes, so the time 0.3 is not served.
TEST(SamplingGrid, ABackwardsFrameIsSkippedAndTheReadersFailureStands) {
    ScriptOpen open{{{0, 100000, 1}, {100000, 100000, 2}, {50000, 100000, 3}, {200000, 100000, 4}, {300000, 100000, 5}},
                    ScriptOpen::End::Failed,
                    "FFmpeg delivered 1 frames out of presentation order"};
    ScriptedReader reader({open});
    const Outcome out = run_loop(request(0, 10, 0.5), reader);
    std::vector<int> shades;
    for (const Served& s : out.served) shades.push_back(s.shade);
    EXPECT_EQ(shades, (std::vector<int>{1, 2, 4}));  // the last frame gets no tail after a failure
    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error(), "FFmpeg delivered 1 frames out of presentation order");
}

// A consumer that leaves is a normal end, not an error. The count of frames read is given just an
// upper bound, because it depends on how far the queue had filled when the receiver went.
TEST(SamplingGrid, AGoneConsumerEndsTheReadingWithSuccess) {
    ScriptedReader reader(frames_at(30, 0, 119, 33333));
    Options opt;
    opt.consumer_takes = 3;
    const Outcome out = run_loop(request(0, 15, 4.0), reader, opt);
    ASSERT_TRUE(out.status.has_value());
    EXPECT_EQ(out.served.size(), 3u);
    EXPECT_LT(reader.offered.size(), 120u);
}

// One opening of the reader that hands out these frames and then reports an interruption, the kind
// of end that may be retried.
ScriptOpen interrupted_after(std::vector<ScriptFrame> frames, const std::string& message) {
    return {std::move(frames), ScriptOpen::End::Interrupted, message};
}

std::chrono::milliseconds total(const std::vector<std::chrono::milliseconds>& slices) {
    std::chrono::milliseconds sum{0};
    for (auto s : slices) {
        // A slice of at most 50 ms bounds how long a stop request can go unnoticed during the
        // back-off.
        EXPECT_LE(s.count(), 50);
        sum += s;
    }
    return sum;
}

// The first opening ends after the frame at 0.4. Reopening asks for 0.4, the time of the last
// frame handed over, and frames up to it are skipped when they come again, so the first new one is
// 0.5.
TEST(Reopen, ContinuesTheGridFromTheLastFramePassedOn) {
    std::vector<ScriptFrame> all = frames_at(10, 0, 9, 100000);
    ScriptedReader reader({
        interrupted_after({all.begin(), all.begin() + 5}, "media services reset"),
        {{all.begin(), all.end()}},  // the reopened reader starts earlier and hands out 0..4 again
    });
    const Outcome out = run_loop(request(0, 10, 1.0), reader);
    ASSERT_TRUE(out.status.has_value()) << out.status.error();
    EXPECT_EQ(reader.starts, (std::vector<double>{0.0, 0.4}));
    EXPECT_EQ(out.log, (std::vector<std::string>{
                           "[ENGINE] decoder interrupted (media services reset); reopening from 0.400s in 0.5s "
                           "(attempt 1/3)",
                           "[ENGINE] decoder reopened: reading again from 0.500s",
                       }));
    EXPECT_EQ(total(out.sleeps), std::chrono::milliseconds(500));
    // The grid goes on as if nothing had happened: no time twice, none left out.
    ScriptedReader smooth(all);
    // The same frames read without an interruption serve as the reference.
    const Outcome expected = run_loop(request(0, 10, 1.0), smooth);
    ASSERT_EQ(out.served.size(), expected.served.size());
    for (std::size_t k = 0; k < out.served.size(); ++k) {
        EXPECT_EQ(out.served[k].index, expected.served[k].index);
        EXPECT_EQ(out.served[k].t, expected.served[k].t);
        EXPECT_EQ(out.served[k].shade, expected.served[k].shade);
    }
}

// The waits double, 0.5 + 1 + 2 = 3.5 s. No attempt brings a new frame, so each resumes from
// 0.200, and the status carries the text of the last interruption. Four starts are the first
// opening plus three attempts.
TEST(Reopen, GivesUpAfterThreeAttemptsWithoutAFrame) {
    ScriptedReader reader({
        interrupted_after(frames_at(10, 0, 2, 100000), "gone"),
        interrupted_after({}, "gone"),
        interrupted_after({}, "gone"),
        interrupted_after({}, "still gone"),
    });
    const Outcome out = run_loop(request(0, 10, 1.0), reader);
    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error(), "still gone");
    EXPECT_EQ(out.log, (std::vector<std::string>{
                           "[ENGINE] decoder interrupted (gone); reopening from 0.200s in 0.5s (attempt 1/3)",
                           "[ENGINE] decoder interrupted (gone); reopening from 0.200s in 1.0s (attempt 2/3)",
                           "[ENGINE] decoder interrupted (gone); reopening from 0.200s in 2.0s (attempt 3/3)",
                           "[ENGINE] decoder interrupted (still gone); no frame after 3 reopen attempts, giving up",
                       }));
    EXPECT_EQ(total(out.sleeps), std::chrono::milliseconds(3500));
    EXPECT_EQ(reader.starts.size(), 4u);
    // The times served before the interruption still arrive; the frame held then serves none.
    std::vector<int> shades;
    for (const Served& s : out.served) shades.push_back(s.shade);
    EXPECT_EQ(shades, (std::vector<int>{1, 2}));
}

// The first interruption comes before any frame, so reading resumes from the start time. The frame
// at 0 then resets the count, which is why the second interruption is attempt 1 again. The third
// opening repeats that frame, so the first new one is 0.1.
TEST(Reopen, ANewFrameRestartsTheAttemptCount) {
    ScriptedReader reader({
        interrupted_after({}, "a"),
        interrupted_after(frames_at(10, 0, 0, 100000), "b"),
        {frames_at(10, 0, 4, 100000)},
    });
    const Outcome out = run_loop(request(0, 10, 0.5), reader);
    ASSERT_TRUE(out.status.has_value());
    ASSERT_EQ(out.log.size(), 4u);
    EXPECT_EQ(out.log[0], "[ENGINE] decoder interrupted (a); reopening from 0.000s in 0.5s (attempt 1/3)");
    EXPECT_EQ(out.log[1], "[ENGINE] decoder reopened: reading again from 0.000s");
    EXPECT_EQ(out.log[2], "[ENGINE] decoder interrupted (b); reopening from 0.000s in 0.5s (attempt 1/3)");
    EXPECT_EQ(out.log[3], "[ENGINE] decoder reopened: reading again from 0.100s");
    EXPECT_EQ(out.served.size(), 5u);
}

TEST(Reopen, AStopDuringTheWaitEndsItAtOnceWithTheInterruption) {
    ScriptedReader reader({interrupted_after(frames_at(10, 0, 2, 100000), "reset")});
    Options opt;
    // Raises the flag during the first slice, as a user stopping the run in the middle of a wait
    // would.
    opt.on_sleep = [](std::atomic<bool>& stop) { stop = true; };
    const Outcome out = run_loop(request(0, 10, 1.0), reader, opt);
    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error(), "reset");
    EXPECT_EQ(out.sleeps.size(), 1u);  // the flag is looked at after every slice
    // The reader is not opened again after the stop, and the status keeps the interruption's text.
    EXPECT_EQ(reader.starts.size(), 1u);
}

// Unlike an interruption, a failure is not retried: no wait is logged and the reader is started
// once.
TEST(Reopen, AFailureIsFinal) {
    ScriptedReader reader(
        std::vector<ScriptOpen>{{frames_at(10, 0, 2, 100000), ScriptOpen::End::Failed, "cannot decode"}});
    const Outcome out = run_loop(request(0, 10, 1.0), reader);
    ASSERT_FALSE(out.status.has_value());
    EXPECT_EQ(out.status.error(), "cannot decode");
    EXPECT_TRUE(out.log.empty());
    EXPECT_EQ(reader.starts.size(), 1u);
}

// The thread owns both senders. The test first drains the frames until their channel closes, then
// joins, and then looks for the status.
TEST(DecoderThread, ClosesTheFramesThenSendsOneStatus) {
    struct Case {
        ScriptOpen open;
        DecoderStatus status;
    };
    const std::vector<Case> cases = {
        {{frames_at(10, 0, 9, 100000)}, DecoderStatus("scripted")},
        {{{}, ScriptOpen::End::Failed, "no video track"}, std::unexpected(std::string("no video track"))},
    };
    for (const Case& c : cases) {
        auto reader = std::make_shared<ScriptedReader>(std::vector<ScriptOpen>{c.open});
        auto [tx, rx] = util::bounded<Prepared>(4);
        // Room for one status lets the thread leave its result and finish although nobody is
        // reading that channel yet.
        auto [status_tx, status_rx] = util::bounded<DecoderStatus>(1);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        std::thread t =
            analysis::run::start_decoder(request(0, 10, 1.0), stop, {}, std::move(tx), std::move(status_tx), reader);
        std::size_t frames = 0;
        while (rx.recv()) ++frames;  // ends when the thread drops its sender
        t.join();
        DecoderStatus got;
        // After the join the status must already be there, so a receive that does not wait is
        // enough.
        ASSERT_EQ(status_rx.try_recv(got), util::RecvStatus::Ok);
        EXPECT_EQ(got, c.status);
        EXPECT_EQ(frames, c.status ? 10u : 0u);  // 0.1 added ten times, just short of 1.0, is the end
        // Closed rather than empty: one status was sent and no other can follow.
        EXPECT_EQ(status_rx.try_recv(got), util::RecvStatus::Closed);
    }
}

// Derives the expected frames from a clean run of the same script, cut at the frame that fails.
// Whatever was served before the failure must arrive complete and in order, and the status must
// name the cause.
TEST(DecoderThread, EveryTimeServedBeforeAFailureArrivesBeforeTheStatus) {
    const std::vector<ScriptFrame> frames = frames_at(30, 0, 119, 33333);
    const RunRequest r = request(0, 15, 10.0);
    ScriptedReader clean(frames);
    const Outcome want = run_loop(r, clean);
    struct Case {
        const char* name;
        bool on_demand;
        ScriptOpen::End end;
        std::optional<std::size_t> unconvertible;  // the grid time whose frame cannot be converted
        std::string status;
    };
    const std::vector<Case> cases = {
        {"the reader fails, lent pixels", false, ScriptOpen::End::Failed, std::nullopt, "cannot decode"},
        {"the reader fails, pixels on demand", true, ScriptOpen::End::Failed, std::nullopt, "cannot decode"},
        {"a picture cannot be converted", true, ScriptOpen::End::Stream, 40,
         "decoder failed: cannot convert a decoded picture to BGRA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = std::make_shared<ScriptedReader>(std::vector<ScriptOpen>{{frames, c.end, "cannot decode"}});
        reader->on_demand = c.on_demand;
        // Expected: what the clean run served with the frames before the failing one (after a
        // failure of the reader, the last frame it handed out serves nothing).
        int cut = frames.back().shade;
        // Grid time 40 is served by shade 81. Shades start at 1, so that is frames[80], and its
        // pts marks the picture that cannot be converted. Expected are then the 40 times served by
        // lower shades.
        if (c.unconvertible) {
            cut = want.served.at(*c.unconvertible).shade;
            reader->unconvertible.insert(frames.at(cut - 1).pts);
        }
        std::vector<Served> expected;
        for (const Served& s : want.served)
            if (s.shade < cut) expected.push_back(s);
        // Makes sure the cut removes something; otherwise the case would pass without testing the
        // failure.
        ASSERT_LT(expected.size(), want.served.size());

        // A queue of one makes the decoder wait for the consumer nearly frame by frame, so frames
        // may still be on their way when the failure occurs.
        auto [tx, rx] = util::bounded<Prepared>(1);
        auto [status_tx, status_rx] = util::bounded<DecoderStatus>(1);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        std::thread t = analysis::run::start_decoder(r, stop, {}, std::move(tx), std::move(status_tx), reader);
        std::vector<Served> got;
        // The channel has to be emptied before the join, since a thread blocked on the full queue
        // would not finish. The preview field is set to false because it is not compared.
        while (std::optional<Prepared> p = rx.recv())
            got.push_back({p->index, p->t, shade_of(*p), false, p->passes.size()});
        t.join();
        DecoderStatus status;
        ASSERT_EQ(status_rx.try_recv(status), util::RecvStatus::Ok);
        EXPECT_EQ(status, DecoderStatus(std::unexpected(c.status)));
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].index, expected[k].index);
            EXPECT_EQ(got[k].t, expected[k].t);
            EXPECT_EQ(got[k].shade, expected[k].shade);
        }
    }
}

}  // namespace
