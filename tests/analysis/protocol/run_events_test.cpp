/*
 * Checks the events sent to the page and how they are delivered. The builders' JSON is compared
 * with golden text, then emit_event() and emit_log() are run against a channel that records what
 * it gets and one that throws. Emitting must clean up the event, keep each thread's order and
 * never let a delivery failure reach the caller.
 */
#include "analysis/protocol/run_events.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/fake_app.hpp"

namespace {

using namespace analysis::run;

std::string text(const json& v) { return app::dump_json(v); }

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
    // The keys go in unsorted on both levels. Sorting is by byte value, so "A" comes before "b".
    json event = json::object();
    event["type"] = "log";
    event["b"] = json{{"z", 1}, {"a", std::numeric_limits<double>::infinity()}};
    event["A"] = std::string("bad \xff byte");
    emit_event(channel, event);
    auto sent = channel->snapshot();
    ASSERT_EQ(sent.size(), 1u);
    // The lone 0xFF byte is not valid UTF-8 and becomes U+FFFD, written as EF BF BD; infinity has
    // no JSON form and becomes null.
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
    // Joining first means that all 3000 events are in before the snapshot is taken.
    for (auto& th : threads) th.join();
    auto sent = channel->snapshot();
    ASSERT_EQ(sent.size(), std::size_t(kThreads * kEach));
    std::map<int, int> next;
    for (const auto& e : sent) {
        ASSERT_EQ(e["type"], "log");
        ASSERT_EQ(e["lines"].size(), 1u);
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(e["lines"][0].get<std::string>().c_str(), "thread %d line %d", &t, &i), 2);
        // next[t] starts at 0 and counts up per thread. Lines of different threads may mix freely,
        // but a lost, repeated or reordered line breaks its own thread's count.
        EXPECT_EQ(i, next[t]++) << "order of thread " << t;
    }
}

// A channel whose page has gone.
class GoneChannel : public app::Channel {
public:
    void send(const json&) override {
        // Counted before the throw, so the test can tell a failed delivery from one that was never
        // tried.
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
