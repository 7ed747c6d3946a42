#include "analysis/protocol/run_events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/fake_app.hpp"

namespace {

using analysis::geometry::Pass;
using analysis::rfdetr::Detection;
using namespace analysis::run;

std::string text(const json& v) { return app::dump_json(v); }

// Key order of a written object, read back from its text.
std::vector<std::string> keys_of(const std::string& object_text) {
    std::vector<std::string> keys;
    const json parsed = json::parse(object_text);
    for (const auto& [k, v] : parsed.items()) keys.push_back(k);
    return keys;
}

TEST(FrameRecords, WriterGoldens) {
    Detection full{320, 300, 94, 0.75, 315, 285, 325, 295, Pass::Full};
    Detection unset{1, 2, 3, 0.5, 0, 1, 2, 3, std::nullopt};
    Timings only_run;
    only_run.run_full = 12.5;
    Timings all{1, 2, 3, 4, 5, 6, 7, 8, 9};
    FrameOutput with_preview{22, 1.5, {full}, only_run, "line", "AAAA"};
    FrameOutput without{23, 2.0, {}, Timings{}, "skip", std::nullopt};

    struct Case {
        const char* name;
        json value;
        std::string golden;
    };
    const Case cases[] = {
        {"detection with pass", analysis::rfdetr::to_json(full),
         R"({"area":94.0,"conf":0.75,"cx":320.0,"cy":300.0,"pass":"full","x1":315.0,"x2":325.0,"y1":285.0,"y2":295.0})"},
        {"detection without pass", analysis::rfdetr::to_json(unset),
         R"({"area":3.0,"conf":0.5,"cx":1.0,"cy":2.0,"x1":0.0,"x2":2.0,"y1":1.0,"y2":3.0})"},
        {"timings with only runFull", to_json(only_run), R"({"runFull":12.5})"},
        {"empty timings", to_json(Timings{}), "{}"},
        {"all timings", to_json(all),
         R"({"decCrop":7.0,"decFull":4.0,"delivery":9.0,"frameWait":1.0,"preCrop":5.0,"preFull":2.0,"preview":8.0,"runCrop":6.0,"runFull":3.0})"},
        {"frame with preview", to_json(with_preview),
         R"({"detections":[{"area":94.0,"conf":0.75,"cx":320.0,"cy":300.0,"pass":"full","x1":315.0,"x2":325.0,"y1":285.0,"y2":295.0}],"frameIdx":22,"log":"line","previewJpeg":"AAAA","timestamp":1.5,"timings":{"runFull":12.5}})"},
        {"frame without preview", to_json(without),
         R"({"detections":[],"frameIdx":23,"log":"skip","timestamp":2.0,"timings":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.value), c.golden) << c.name;
        auto keys = keys_of(c.golden);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << c.name;
    }
}

TEST(RunEvents, ShapesOfEveryEvent) {
    const std::pair<json, std::string> cases[] = {
        {log_event({"a", "b"}), R"({"lines":["a","b"],"type":"log"})"},
        {results_event({FrameOutput{1, 0.5, {}, {}, "x", std::nullopt}}),
         R"({"frames":[{"detections":[],"frameIdx":1,"log":"x","timestamp":0.5,"timings":{}}],"type":"results"})"},
        {start_error_event("video", "no frame"), R"({"reason":"no frame","stage":"video","type":"startError"})"},
        {error_event("decoder: boom"), R"({"error":"decoder: boom","type":"error"})"},
        {ended_event(), R"({"type":"ended"})"},
        {stopped_event(), R"({"type":"stopped"})"},
    };
    for (const auto& [event, golden] : cases) EXPECT_EQ(text(event), golden);
}

TEST(RunEvents, EmittedEventsHaveSortedKeysValidTextAndNullForNonFinite) {
    auto channel = std::make_shared<testing_support::RecordingChannel>();
    json event = json::object();
    event["type"] = "log";
    event["b"] = json{{"z", 1}, {"a", std::numeric_limits<double>::infinity()}};
    event["A"] = std::string("bad \xff byte");
    emit_event(channel, event);
    auto sent = channel->snapshot();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(text(sent[0]), "{\"A\":\"bad \xEF\xBF\xBD byte\",\"b\":{\"a\":null,\"z\":1},\"type\":\"log\"}");
}

TEST(RunEvents, ConcurrentEmittersDeliverWholeEventsInPerThreadOrder) {
    auto channel = std::make_shared<testing_support::RecordingChannel>();
    constexpr int kThreads = 3, kEach = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                emit_log(channel, "thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads) th.join();
    auto sent = channel->snapshot();
    ASSERT_EQ(sent.size(), std::size_t(kThreads * kEach));
    std::map<int, int> next;
    for (const auto& e : sent) {
        ASSERT_EQ(e["type"], "log");
        ASSERT_EQ(e["lines"].size(), 1u);
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(e["lines"][0].get<std::string>().c_str(), "thread %d line %d", &t, &i), 2);
        EXPECT_EQ(i, next[t]++) << "order of thread " << t;
    }
}

// A channel whose page has gone.
class GoneChannel : public app::Channel {
public:
    void send(const json&) override {
        ++calls;
        throw std::runtime_error("page gone");
    }
    std::atomic<int> calls{0};
};

TEST(RunEvents, UndeliverableEventsAreDroppedQuietly) {
    auto gone = std::make_shared<GoneChannel>();
    EXPECT_NO_THROW(emit_event(gone, ended_event()));
    EXPECT_NO_THROW(emit_log(gone, "still running"));
    EXPECT_EQ(gone->calls.load(), 2);
    EXPECT_NO_THROW(emit_log(nullptr, "no channel at all"));
}

}  // namespace
