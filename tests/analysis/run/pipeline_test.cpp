// The decoder, the real model sessions with the stand-in model, the inference loop and delivery,
// on small videos made by the ffmpeg program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

#include "analysis/clip_maker.hpp"
#include "analysis/decode/decode_loop.hpp"
#include "analysis/infer/frame_log.hpp"
#include "analysis/infer/inference_loop.hpp"
#include "analysis/protocol/run_events.hpp"
#include "analysis/provider/models.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::run::RunRequest;
using testing_support::RecordingChannel;
using testing_support::TempDir;

// What one run leaves behind for the checks: the loop's own result, the frame records flattened
// out of their batches, the log lines flattened out of their events, and the decoder's final word.
struct PipelineRun {
    std::expected<analysis::run::InferenceEnd, std::string> end;
    std::vector<json> frames;
    std::vector<std::string> log_lines;
    analysis::run::DecoderStatus status;
};

// Starts the decoder on its own thread, runs the inference loop on the calling thread, then reads
// what the channel recorded. If a session fails to load, the failure is recorded and the run goes
// on with fewer sessions, so the count of returned sessions below fails as well.
PipelineRun run_pipeline(const RunRequest& request, int sessions, const std::filesystem::path& cache) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto channel = std::make_shared<RecordingChannel>();
    auto [prepared_tx, prepared_rx] = util::bounded<analysis::run::Prepared>(4);
    auto [status_tx, status_rx] = util::bounded<analysis::run::DecoderStatus>(1);
    auto decoder = analysis::run::start_decoder(
        request, stop, [channel](std::string_view line) { analysis::run::emit_log(channel, line); },
        std::move(prepared_tx), std::move(status_tx));

    analysis::engine::SessionList returned;
    analysis::run::InferenceSetup setup;
    setup.prepared = std::move(prepared_rx);
    for (int i = 0; i < sessions; ++i) {
        auto runner = analysis::provider::ModelRunner::load_with(testing_support::stand_in_model(),
                                                                 analysis::provider::Provider::Cpu, cache, false);
        if (!runner) {
            ADD_FAILURE() << runner.error();
            break;
        }
        setup.sessions.push_back(std::make_unique<analysis::engine::RunnerSession>(std::move(*runner)));
    }
    // The setup is moved into the loop but holds plain pointers to returned, stop and request.
    // They stay valid because the loop runs to its end inside this function, while these objects
    // are still in scope.
    setup.returned = &returned;
    setup.stop = stop.get();
    setup.request = &request;
    setup.channel = channel;
    setup.idle_stride = analysis::run::idle_stride_of(request);
    setup.idle_window = analysis::run::idle_window_of(request);

    // The whole loop runs inside this initialiser. The status starts as the error "none", so a run
    // whose decoder sends no status fails the tests that check it.
    PipelineRun out{analysis::run::inference_loop(std::move(setup)), {}, {}, std::unexpected(std::string("none"))};
    *stop = true;
    // The flag is raised before the join, so that a decoder still at work when the loop has
    // returned is told to quit. In the other order the join could wait on a thread that has had no
    // signal.
    decoder.join();
    analysis::run::DecoderStatus status = std::unexpected(std::string("no status"));
    // Read after the join, when the decoder thread can send nothing more, so a receive that does
    // not wait is enough.
    if (status_rx.try_recv(status) == util::RecvStatus::Ok) out.status = status;
    // The loop must hand back each session it was given.
    EXPECT_EQ(returned.take_all().size(), static_cast<std::size_t>(sessions));
    std::uint64_t last = 0;
    bool first = true;
    for (const auto& m : channel->snapshot()) {
        if (m["type"] == "results") {
            EXPECT_GE(m["frames"].size(), 1u);
            EXPECT_LE(m["frames"].size(), 8u);
            for (const auto& f : m["frames"]) {
                auto idx = f["frameIdx"].get<std::uint64_t>();
                // Indices must rise by one across batch borders too: a batch ending at 7 must be
                // followed by one starting at 8. The first index is taken as it comes, and the
                // tests check where it starts.
                if (!first) {
                    EXPECT_EQ(idx, last + 1);
                }
                first = false;
                last = idx;
                out.frames.push_back(f);
            }
        } else if (m["type"] == "log") {
            for (const auto& l : m["lines"]) out.log_lines.push_back(l.get<std::string>());
        }
    }
    return out;
}

// Four seconds at 15 per second give 60 grid times. The idle values are filled in here, but idle
// sampling itself is switched on only by the test that needs it.
RunRequest ball_request(const std::filesystem::path& video) {
    RunRequest r;
    r.video_path = video.string();
    r.start_time = 0;
    r.start_frame = 0;
    r.target_fps = 15;
    r.duration_sec = 4.0;
    r.idle_window_sec = 0.5;
    r.idle_stride = 4;
    r.idle_keep_alive_sec = 2;
    r.idle_hit_min_conf = 0.5;
    return r;
}

// Frame records without the times, which differ from run to run.
json without_times(json frame) {
    frame.erase("timings");
    std::string log = frame["log"].get<std::string>();
    // Cuts the log at the first space followed by a bracket, where the times begin. The clock's
    // own bracket opens the line with no space before it, so it is kept. A skip line has no such
    // part: find gives npos and substr keeps the whole line.
    frame["log"] = log.substr(0, log.find(" ["));
    return frame;
}

class Pipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        const std::string lavfi = testing_support::moving_disc(640, 360, 30, 4);
        // A key frame at least every 30 frames and up to two B-frames in a row, so frames can be
        // stored in another order than they are shown and the decoder has to put them right.
        ASSERT_TRUE(
            testing_support::run_ffmpeg({"-f", "lavfi", "-i", lavfi + ",format=yuv420p", "-c:v", "libx264", "-preset",
                                         "veryfast", "-g", "30", "-bf", "2", (dir->path() / "ball.mp4").string()}));
        // A white disc of radius 8 moving right at 120 pixels a second along y = 180, and hidden
        // from 1 s to 3 s, both ends included.
        const std::string gap =
            "color=c=black:s=640x360:r=30:d=4,format=gray,geq=lum='if(lt(hypot(X-(80+120*T),"
            "Y-180),8)*not(between(T,1,3)),255,16)',format=yuv420p";
        ASSERT_TRUE(testing_support::run_ffmpeg({"-f", "lavfi", "-i", gap, "-c:v", "libx264", "-preset", "veryfast",
                                                 "-g", "30", "-bf", "2", (dir->path() / "gap.mp4").string()}));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    // The videos are made once and shared by the suite, while cache is new for each test and
    // shared by the runs inside it.
    static TempDir* dir;
    TempDir cache;
};
TempDir* Pipeline::dir = nullptr;

TEST_F(Pipeline, MovingBallIsFoundOnEveryFrameInOrderWithAnySessionCount) {
    std::vector<json> reference;
    for (int sessions : {1, 3}) {
        auto run = run_pipeline(ball_request(dir->path() / "ball.mp4"), sessions, cache.path());
        ASSERT_TRUE(run.end) << run.end.error();
        ASSERT_TRUE(run.status) << run.status.error();
        ASSERT_EQ(run.frames.size(), 60u);
        double t = 0;
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            const json& f = run.frames[i];
            EXPECT_EQ(f["frameIdx"], i);
            // t is built up by repeated addition, as the grid is, so both carry nearly the same
            // rounding error.
            EXPECT_DOUBLE_EQ(f["timestamp"].get<double>(), t);
            ASSERT_EQ(f["detections"].size(), 1u) << "frame " << i;
            const json& d = f["detections"][0];
            EXPECT_EQ(d["pass"], "full");
            EXPECT_GT(d["conf"].get<double>(), 0.9);
            // The 640 x 360 picture sits in a 640 square with (640 - 360) / 2 = 140 rows above it,
            // so y = 180 becomes 320.
            EXPECT_NEAR(d["cy"].get<double>(), 320, 1);
            // The disc moves 120 / 30 = 4 pixels per video frame, so a tolerance of 6 allows for
            // being one frame off but not two. At frame 12, t is 0.8 and the expected centre is
            // 176.
            EXPECT_NEAR(d["cx"].get<double>(), 80 + 120 * t, 6) << "frame " << i;
            t += 1.0 / 15.0;
        }
        EXPECT_EQ(run.frames[12]["log"].get<std::string>().substr(0, 30), "[00:00:00.8] frame 12: 1 det, ");
        EXPECT_EQ(std::count(run.log_lines.begin(), run.log_lines.end(), "[PASSES] full (no ROI crop)"), 1);
        EXPECT_EQ(run.end->delivered, 60u);
        EXPECT_EQ(run.end->summary_lines.front(),
                  "[INFERENCE] 60 inferences for 60 sampled frames (1.00 per frame), skipped 0, backfilled 0");

        std::vector<json> stripped;
        for (const auto& f : run.frames) stripped.push_back(without_times(f));
        // The run with one session sets the reference. More sessions may finish frames in another
        // order, but the delivered records must be the same.
        if (reference.empty()) reference = stripped;
        else EXPECT_EQ(stripped, reference) << sessions << " sessions";
    }
}

TEST_F(Pipeline, IdleSamplingSkipsTheGapAndBackfillsBeforeTheBallReturns) {
    RunRequest request = ball_request(dir->path() / "gap.mp4");
    request.idle_sampling = true;
    std::vector<json> reference;
    for (int sessions : {1, 2}) {
        auto run = run_pipeline(request, sessions, cache.path());
        ASSERT_TRUE(run.end) << run.end.error();
        ASSERT_EQ(run.frames.size(), 60u);  // every grid time exactly once
        std::size_t skips = 0, backfills = 0;
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            const json& f = run.frames[i];
            const std::string log = f["log"].get<std::string>();
            const double ts = f["timestamp"].get<double>();
            if (log.ends_with(": skip")) {
                ++skips;
                EXPECT_EQ(log, "[" + analysis::run::frame_clock(ts) + "] frame " + std::to_string(i) + ": skip");
                // The disc is hidden from 1 s to 3 s, so only frames in that span may be skipped.
                // 3.0 is itself a grid time, frame 45, and the small allowance covers its
                // rounding.
                EXPECT_GT(ts, 1.0);
                EXPECT_LT(ts, 3.0 + 1e-9);
                EXPECT_TRUE(f["detections"].empty());
            }
            if (log.find(" (bf):") != std::string::npos) {
                ++backfills;
                EXPECT_GT(ts, 1.0);
                // The frames after a backfill run up to the probe that found the ball again.
                std::size_t j = i + 1;
                // Walks over the rest of this row of backfills. If frames 45 to 47 were
                // backfilled, j would stop at 48, and that record must hold the ball.
                while (j < run.frames.size() &&
                       run.frames[j]["log"].get<std::string>().find(" (bf):") != std::string::npos)
                    ++j;
                ASSERT_LT(j, run.frames.size());
                EXPECT_EQ(run.frames[j]["detections"].size(), 1u);
            }
        }
        // Without these two checks, a run that never went idle would pass all the checks inside
        // the loop.
        EXPECT_GT(skips, 0u);
        EXPECT_GT(backfills, 0u);
        const std::string line = run.end->summary_lines.front();
        EXPECT_NE(line.find("for 60 sampled frames"), std::string::npos) << line;
        EXPECT_NE(line.find("skipped " + std::to_string(skips) + ", backfilled " + std::to_string(backfills)),
                  std::string::npos)
            << line;
        std::vector<json> stripped;
        for (const auto& f : run.frames) stripped.push_back(without_times(f));
        if (reference.empty()) reference = stripped;
        else EXPECT_EQ(stripped, reference) << sessions << " sessions";
    }
}

TEST_F(Pipeline, PlayAreaCropFindsTheBallAgainWithinTwoPixels) {
    RunRequest request = ball_request(dir->path() / "ball.mp4");
    request.duration_sec = 1.99;  // 30 grid times (accumulated steps fall just short of 2.0)
    // A band about y = 320 in the 640 space. The disc runs from x = 80 to about 312 in these
    // frames, so it stays inside the area throughout.
    request.area_polygon = std::vector<analysis::geometry::Point>{{40, 260}, {600, 260}, {600, 380}, {40, 380}};
    auto run = run_pipeline(request, 2, cache.path());
    ASSERT_TRUE(run.end) << run.end.error();
    ASSERT_EQ(run.frames.size(), 30u);
    for (const auto& f : run.frames) {
        ASSERT_EQ(f["detections"].size(), 2u) << f["frameIdx"];
        // Keyed by pass, so two detections from the same pass would collapse into one entry and
        // fail the size check below.
        std::map<std::string, json> by_pass;
        for (const auto& d : f["detections"]) by_pass[d["pass"].get<std::string>()] = d;
        ASSERT_EQ(by_pass.size(), 2u);
        // Crop detections are reported in the same 640 space as those of the full pass, so the two
        // centres can be compared directly.
        EXPECT_NEAR(by_pass["full"]["cx"].get<double>(), by_pass["crop"]["cx"].get<double>(), 2);
        EXPECT_NEAR(by_pass["full"]["cy"].get<double>(), by_pass["crop"]["cy"].get<double>(), 2);
        EXPECT_TRUE(f["timings"].contains("runCrop"));
        EXPECT_NE(f["log"].get<std::string>().find(" 2 det, "), std::string::npos);
    }
    auto passes = std::find_if(run.log_lines.begin(), run.log_lines.end(),
                               [](const std::string& l) { return l.starts_with("[PASSES] "); });
    ASSERT_NE(passes, run.log_lines.end());
    EXPECT_TRUE(passes->starts_with("[PASSES] full+crop; ROI crop ")) << *passes;
    EXPECT_EQ(run.end->summary_lines.front(),
              "[INFERENCE] 60 inferences for 30 sampled frames (2.00 per frame), skipped 0, backfilled 0");
}

}  // namespace
