// Whole native runs through the application's command table: the stand-in model, a small video
// made by the ffmpeg program, the real pool, registry, decoder, workers and delivery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/clip_maker.hpp"
#include "analysis/provider/cache.hpp"
#include "analysis/provider/models.hpp"
#include "analysis/run/registry.hpp"
#include "analysis/run_fakes.hpp"
#include "commands.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"
#include "util/number_text.hpp"

namespace {

using testing_support::RecordingChannel;

// Starts analyses through the router's analysis_start command and judges them only by the events
// that reach the run's channel. The suite encodes its three videos once, while each test gets its
// own app, router and cached provider choice. A test starts a run, waits for the log line saying
// that its threads have finished, then takes a snapshot and checks the order, number and content
// of the events. Whether a native run is active is asked through a free function, not through the
// fixture, so the fixture's destructor waits for the run to end before the router and app are
// destroyed.
json request_json(const std::filesystem::path& video, double duration) {
    json r = testing_support::run_request_json(video.string(), duration, "p-1");
    r["drawPreview"] = true;
    r["title"] = "match";
    return r;
}

// A ball moving along y = 180 and a fixed spot in the top right corner of a 640 x 360 picture.
const std::string kBallAndSpot =
    "color=c=black:s=640x360:r=30:d=2,format=gray,geq=lum='if(lt(hypot(X-(80+120*T),"
    "Y-180),8)+lt(hypot(X-560,Y-60),6),255,16)',format=yuv420p";
// Display tags and the filters that store the picture so that the tag shows it upright.
const std::vector<std::pair<std::string, std::string>> kTurns = {
    {"90", "transpose=clock"}, {"180", "hflip,vflip"}, {"270", "transpose=cclock"}};

// The whole array is compared, so the line matches only when it is alone in its log event. The
// type is tested first because other events need not have a "lines" field.
bool is_finished_line(const json& e) {
    return e.value("type", "") == "log" && e["lines"] == json::array({"[ENGINE] run threads finished"});
}

struct Started {
    std::uint64_t id = 0;
    // Shared with the call site's channel opener, so the test can still read the events after the
    // command has returned.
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
        // The same picture stored turned, with the display tag that turns it upright again.
        for (const auto& [tag, filter] : kTurns) {
            const std::string stored = (videos->path() / ("stored-" + tag + ".mp4")).string();
            ASSERT_TRUE(
                testing_support::run_ffmpeg({"-f", "lavfi", "-i", kBallAndSpot + "," + filter, "-c:v", "libx264",
                                             "-preset", "veryfast", "-qp", "0", "-g", "30", stored}));
            ASSERT_TRUE(testing_support::run_ffmpeg({"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=" + tag,
                                                     (videos->path() / ("turned-" + tag + ".mp4")).string()}));
        }
        ASSERT_TRUE(
            testing_support::run_ffmpeg({"-f", "lavfi", "-i", kBallAndSpot, "-c:v", "libx264", "-preset", "veryfast",
                                         "-qp", "0", "-g", "30", (videos->path() / "upright.mp4").string()}));
        // An index at the front and only the first half of the bytes.
        ASSERT_TRUE(testing_support::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30:duration=4",
                                                 "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "veryfast",
                                                 "-movflags", "+faststart", (videos->path() / "cut.mp4").string()}));
        std::filesystem::resize_file(videos->path() / "cut.mp4",
                                     std::filesystem::file_size(videos->path() / "cut.mp4") / 2);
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
        // The key must equal the one the run works out for the same model, otherwise the choice is
        // not found and the "cached provider" line is missing from the log.
        choice.key = analysis::provider::cache_key(testing_support::stand_in_model(), std::nullopt);
        choice.provider = analysis::provider::Provider::Cpu;
        choice.sessions = 2;
        EXPECT_TRUE(analysis::provider::write_choice(fake.handle->paths.data_dir / "analysis", choice));
    }
    // Waits up to 60 s (6000 times 10 ms). The body of a destructor runs before the members are
    // destroyed, so the router and app still exist while the run winds down.
    ~EndToEnd() override {
        for (int i = 0; i < 6000 && analysis::native_run_active(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    Started start(const json& request) {
        Started run;
        app::CallSite site;
        // The same channel is returned whatever id is asked for, so the 1 passed as "onEvent" only
        // has to be present. The lambda holds its own reference to the channel.
        site.open_channel = [events = run.events](const json&) -> app::ChannelPtr { return events; };
        auto answer = testing_support::call(router, "analysis_start", {{"request", request}, {"onEvent", 1}}, site);
        // The streamed error() is evaluated only when the expectation fails, so it is not read
        // from a successful answer. After a failure the id stays 0 and the test goes on to its
        // wait.
        EXPECT_TRUE(answer) << answer.error();
        if (answer) run.id = answer->get<std::uint64_t>();
        return run;
    }

    static testing_support::TempDir* videos;
    // Must be declared before the router, which is built from its handle and states and is
    // destroyed first.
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
        // Each grid time shows the video frame that starts then: the ball of video frame n is
        // centred at x = 80.5 + 4 n.
        const long n = std::lround(t * 30);
        const bool ball_visible = n >= 15;  // from 0.5 s on
        SCOPED_TRACE("t = " + std::to_string(t));
        ASSERT_EQ(f["detections"].size(), ball_visible ? 2u : 1u);
        std::size_t spots = 0, balls = 0;
        for (const json& d : f["detections"]) {
            const double cx = d["cx"].get<double>(), cy = d["cy"].get<double>();
            EXPECT_EQ(d["pass"], "full");
            EXPECT_GT(d["conf"].get<double>(), 0.9);
            const bool at_ball = std::abs(cy - 320.5) <= 1 && std::abs(cx - (80.5 + 4.0 * n)) <= 1;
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

std::vector<json> frames_of(const std::vector<json>& events) {
    std::vector<json> frames;
    for (const auto& e : events)
        if (e["type"] == "results")
            for (const auto& f : e["frames"]) frames.push_back(f);
    return frames;
}

// A video stored turned with a display tag is analysed as it is shown: the same detections at
// the same upright places as the upright video, with a play area drawn on the upright picture.
TEST_F(EndToEnd, ATurnedVideoIsAnalysedUpright) {
    const auto run_on = [&](const std::string& name) {
        json r = request_json(videos->path() / name, 1.99);
        r["areaPolygon"] = json::array({{40, 280}, {600, 280}, {600, 360}, {40, 360}});  // about the ball's path
        Started run = start(r);
        EXPECT_TRUE(run.events->wait_for(is_finished_line));
        return frames_of(run.events->snapshot());
    };
    const std::vector<json> upright = run_on("upright.mp4");
    ASSERT_EQ(upright.size(), 30u);
    std::size_t crop_hits = 0;
    for (const json& f : upright) {
        ASSERT_GE(f["detections"].size(), 2u) << f.dump();
        for (const json& d : f["detections"]) crop_hits += d["pass"] == "crop";
    }
    EXPECT_GT(crop_hits, 0u);  // the ball is found by the crop about the play area
    for (const auto& [tag, filter] : kTurns) {
        SCOPED_TRACE("tag " + tag);
        const std::vector<json> turned = run_on("turned-" + tag + ".mp4");
        ASSERT_EQ(turned.size(), upright.size());
        for (std::size_t i = 0; i < turned.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(turned[i]["timestamp"], upright[i]["timestamp"]);
            const json& got = turned[i]["detections"];
            const json& want = upright[i]["detections"];
            ASSERT_EQ(got.size(), want.size());
            for (const json& w : want) {
                const auto near = [&](const json& g) {
                    return std::abs(g["cx"].get<double>() - w["cx"].get<double>()) <= 1 &&
                           std::abs(g["cy"].get<double>() - w["cy"].get<double>()) <= 1;
                };
                EXPECT_TRUE(std::any_of(got.begin(), got.end(), near))
                    << "missing " << w.dump() << " in " << got.dump();
            }
        }
    }
}

// A file cut at half its bytes, its index at the front: the run says where the video ends and
// delivers only the frames that are there.
TEST_F(EndToEnd, AVideoCutShortSaysWhereItEnds) {
    Started run = start(request_json(videos->path() / "cut.mp4", 4.0));
    ASSERT_TRUE(run.events->wait_for(is_finished_line));
    const auto events = run.events->snapshot();
    const std::vector<json> frames = frames_of(events);
    std::vector<std::string> ends;
    std::vector<std::string> terminals;
    for (const auto& e : events) {
        if (e["type"] == "log") {
            for (const auto& l : e["lines"])
                if (l.get<std::string>().starts_with("[ENGINE] video ends at ")) ends.push_back(l);
        } else if (e["type"] != "results") {
            terminals.push_back(e["type"]);
        }
    }
    EXPECT_EQ(terminals, std::vector<std::string>{"ended"});
    ASSERT_EQ(ends.size(), 1u);
    ASSERT_FALSE(frames.empty());
    const std::string last = std::to_string(frames.back()["frameIdx"].get<std::uint64_t>());
    EXPECT_TRUE(ends[0].ends_with("s, before its declared length 4.000s; the last analysed frame is " + last + " at " +
                                  util::fixed_text(frames.back()["timestamp"].get<double>(), 3) + "s"))
        << ends[0];
    EXPECT_LT(frames.size(), 45u);  // about half of the 60 grid times
    EXPECT_GT(frames.size(), 15u);
}

TEST_F(EndToEnd, AStopMidRunEndsItStopped) {
    Started run = start(request_json(videos->path() / "long.mp4", 20));
    // Waiting for the first results makes sure that the stop reaches a run already delivering
    // frames.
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
    // A full run would deliver 20 s times 15 fps = 300 frames, so fewer show that it was cut
    // short.
    EXPECT_LT(frames, 300u);
}

}  // namespace
