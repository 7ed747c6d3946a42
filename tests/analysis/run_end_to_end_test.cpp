// Whole native runs through the application's command table: the stand-in model, a small video
// made by the ffmpeg program, the real pool, registry, decoder, workers and delivery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "analysis/clip_maker.hpp"
#include "analysis/provider/cache.hpp"
#include "analysis/provider/models.hpp"
#include "analysis/run/registry.hpp"
#include "analysis/run_fakes.hpp"
#include "commands.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::RecordingChannel;

json request_json(const std::filesystem::path& video, double duration) {
    json r = testing_support::run_request_json(video.string(), duration, "p-1");
    r["drawPreview"] = true;
    r["title"] = "match";
    return r;
}

bool is_finished_line(const json& e) {
    return e.value("type", "") == "log" && e["lines"] == json::array({"[ENGINE] run threads finished"});
}

struct Started {
    std::uint64_t id = 0;
    std::shared_ptr<RecordingChannel> events = std::make_shared<RecordingChannel>();
};

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        videos = new testing_support::TempDir;
        ASSERT_TRUE(testing_support::run_ffmpeg(
            {"-f", "lavfi", "-i", testing_support::moving_disc(640, 360, 30, 2) + ",format=yuv420p", "-c:v", "libx264",
             "-preset", "veryfast", "-g", "30", (videos->path() / "rally.mp4").string()}));
        // The ball of rally.mp4 from 0.5 s on, and a fixed bright spot in the top right corner.
        const std::string spot =
            "color=c=black:s=640x360:r=30:d=2,format=gray,geq=lum='if(lt(hypot(X-(80+120*T),"
            "Y-180),8)*gte(T,0.5)+lt(hypot(X-560,Y-60),6),255,16)',format=yuv420p";
        ASSERT_TRUE(testing_support::run_ffmpeg({"-f", "lavfi", "-i", spot, "-c:v", "libx264", "-preset", "veryfast",
                                                 "-g", "30", (videos->path() / "spot.mp4").string()}));
        ASSERT_TRUE(testing_support::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=20",
                                                 "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast",
                                                 (videos->path() / "long.mp4").string()}));
    }
    static void TearDownTestSuite() {
        delete videos;
        videos = nullptr;
    }

    EndToEnd() {
        commands::register_all(router);
        // A cached choice of two sessions, so that the run needs no benchmark.
        analysis::provider::ProviderChoice choice;
        choice.key = analysis::provider::cache_key(testing_support::stand_in_model(), std::nullopt);
        choice.provider = analysis::provider::Provider::Cpu;
        choice.sessions = 2;
        EXPECT_TRUE(analysis::provider::write_choice(fake.handle->paths.data_dir / "analysis", choice));
    }
    ~EndToEnd() override {
        for (int i = 0; i < 6000 && analysis::native_run_active(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    Started start(const json& request) {
        Started run;
        app::CallSite site;
        site.open_channel = [events = run.events](const json&) -> app::ChannelPtr { return events; };
        auto answer = testing_support::call(router, "analysis_start", {{"request", request}, {"onEvent", 1}}, site);
        EXPECT_TRUE(answer) << answer.error();
        if (answer) run.id = answer->get<std::uint64_t>();
        return run;
    }

    static testing_support::TempDir* videos;
    testing_support::FakeApp fake{false};
    app::Router router{fake.handle, fake.states};
};
testing_support::TempDir* EndToEnd::videos = nullptr;

TEST_F(EndToEnd, ARunDeliversEveryGridTimeThenTheNextReusesItsEngine) {
    for (const std::string engine : {"model loaded in ", "prepared engine reused"}) {
        Started run = start(request_json(videos->path() / "rally.mp4", 1.99));
        ASSERT_TRUE(run.events->wait_for(is_finished_line));
        const auto events = run.events->snapshot();

        std::vector<std::string> lines;
        std::vector<json> frames;
        std::vector<std::string> terminals;
        for (const auto& e : events) {
            const std::string type = e["type"];
            if (type == "log")
                for (const auto& l : e["lines"]) lines.push_back(l);
            else if (type == "results") {
                EXPECT_TRUE(terminals.empty()) << "results after the terminal event";
                EXPECT_LE(e["frames"].size(), 8u);
                for (const auto& f : e["frames"]) frames.push_back(f);
            } else {
                terminals.push_back(type);
            }
        }
        EXPECT_EQ(terminals, std::vector<std::string>{"ended"});
        EXPECT_TRUE(is_finished_line(events.back()));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "[ENGINE] cached provider: CPU, 2 sessions");
        EXPECT_TRUE(lines[1].starts_with("[ENGINE] native engine: CPU, 2 inference sessions (" + engine)) << lines[1];
        EXPECT_NE(
            std::find(lines.begin(), lines.end(), "[ENGINE] provider CPU, adapter not reported, 2 inference sessions"),
            lines.end());

        ASSERT_EQ(frames.size(), 30u);  // one per grid time below durationSec
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i]["frameIdx"], i);
            ASSERT_EQ(frames[i]["detections"].size(), 1u) << i;
            EXPECT_GT(frames[i]["detections"][0]["conf"].get<double>(), 0.9);
        }
        EXPECT_TRUE(frames[0].contains("previewJpeg"));  // previews are drawn now and then, from the first frame
        for (int i = 0; i < 6000 && analysis::native_run_active(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(analysis::native_run_active());
    }
}

// Both bright objects are found on every frame where they are visible, each at its own place in
// the 640 space (the 640 x 360 frame lies at offset 140; pixel (x, y) spans x..x+1).
TEST_F(EndToEnd, FindsTheBallAndAFixedSpotEachAtItsPlace) {
    Started run = start(request_json(videos->path() / "spot.mp4", 1.99));
    ASSERT_TRUE(run.events->wait_for(is_finished_line));
    std::vector<json> frames;
    for (const auto& e : run.events->snapshot())
        if (e["type"] == "results")
            for (const auto& f : e["frames"]) frames.push_back(f);
    ASSERT_EQ(frames.size(), 30u);
    std::size_t with_ball = 0;
    for (const json& f : frames) {
        const double t = f["timestamp"].get<double>();
        // Grid times add up 1/15 s steps, so one may fall just short of the video frame it names and
        // show the frame before: the ball of video frame n is centred at x = 80.5 + 4 n.
        const long n = std::lround(t * 30);
        const bool ball_visible = n > 15;  // frames n - 1 and n both from 0.5 s on
        SCOPED_TRACE("t = " + std::to_string(t));
        ASSERT_EQ(f["detections"].size(), ball_visible ? 2u : 1u);
        std::size_t spots = 0, balls = 0;
        for (const json& d : f["detections"]) {
            const double cx = d["cx"].get<double>(), cy = d["cy"].get<double>();
            EXPECT_EQ(d["pass"], "full");
            EXPECT_GT(d["conf"].get<double>(), 0.9);
            const bool at_ball = std::abs(cy - 320.5) <= 1 &&
                                 (std::abs(cx - (80.5 + 4.0 * n)) <= 1 || std::abs(cx - (80.5 + 4.0 * (n - 1))) <= 1);
            if (std::abs(cx - 560.5) <= 1 && std::abs(cy - 200.5) <= 1) ++spots;
            else if (at_ball) ++balls;
            else ADD_FAILURE() << "a detection at " << cx << ", " << cy;
        }
        EXPECT_EQ(spots, 1u);
        EXPECT_EQ(balls, ball_visible ? 1u : 0u);
        with_ball += ball_visible;
    }
    EXPECT_EQ(with_ball, 22u);  // grid times 8/15 s to 29/15 s
}

TEST_F(EndToEnd, AStopMidRunEndsItStopped) {
    Started run = start(request_json(videos->path() / "long.mp4", 20));
    ASSERT_TRUE(run.events->wait_for([](const json& e) { return e["type"] == "results"; }));
    EXPECT_EQ(*testing_support::call(router, "analysis_stop", {{"runId", run.id}}), json(nullptr));
    ASSERT_TRUE(run.events->wait_for(is_finished_line));
    std::vector<std::string> terminals;
    std::size_t frames = 0;
    for (const auto& e : run.events->snapshot()) {
        const std::string type = e["type"];
        if (type == "results") frames += e["frames"].size();
        else if (type != "log") terminals.push_back(type);
    }
    EXPECT_EQ(terminals, std::vector<std::string>{"stopped"});
    EXPECT_LT(frames, 300u);
}

}  // namespace
