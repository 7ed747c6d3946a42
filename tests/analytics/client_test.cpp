// The analytics client against a loopback HTTPS server: batches, retries, the queue's bound
// and the dropping of waiting events.
#include "analytics/client.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

using namespace analytics;
using testing_support::HttpsServer;
using testing_support::TempDir;

namespace {

// Sets up a loopback HTTPS server for each test, along with client settings that point to it and
// readers for the requests it has recorded. A test builds its own Client, tracks events, and
// flushes or waits; then it judges the client by the batches that reached the server. The flush
// interval is an hour, so no timed batch can slip in between the steps of a test. Clients are
// locals of the test body and are therefore gone before the server is.
class AnalyticsClientTest : public ::testing::Test {
protected:
    AnalyticsClientTest() : server(dir / "server") {}

    // Returned by value, so a test can change its copy without touching the others.
    ClientSettings settings() const {
        ClientSettings s;
        s.endpoint = server.url("/api/v0/events");
        s.app_key = "A-DEV-0000000000";
        // The client has to be given the server's own certificate file to accept the loopback
        // connection.
        s.http.ca_file = server.ca_file().string();
        s.flush_interval = std::chrono::hours(1);  // batches go only when asked or full
        // A short first pause keeps the retry tests well inside their 20 s waits.
        s.first_backoff = std::chrono::milliseconds(50);
        return s;
    }

    SystemProps props() const {
        SystemProps p;
        p.os_version = "12";
        p.locale = "it-IT";
        p.app_version = "0.1.0";
        p.engine_version = "2.50.6";
        p.sdk_version = "velmora-analytics@0.1.0";
        return p;
    }

    // The posted batches so far.
    std::vector<json> batches() const {
        std::vector<json> out;
        for (auto& r : server.requests())
            if (r["method"] == "POST") out.push_back(r);
        return out;
    }

    // Waits (at most 20 s) until that many batches have arrived.
    std::vector<json> await_batches(size_t n) const {
        // 400 rounds of 50 ms make the 20 s. When time runs out the shorter list is returned
        // without a failure, so callers must check the size before indexing.
        for (int i = 0; i < 400 && batches().size() < n; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return batches();
    }

    static std::vector<std::string> names(const json& request) {
        std::vector<std::string> out;
        for (auto& e : request["body"]) out.push_back(e["eventName"]);
        return out;
    }

    // The directory must be declared before the server: members are built in this order, and the
    // server's constructor uses the path. Destruction runs in reverse, so the directory outlives
    // the server.
    TempDir dir;
    HttpsServer server;
};

}  // namespace

TEST_F(AnalyticsClientTest, ABatchCarriesTheEventsInOrderWithTheKeyAndSystemProperties) {
    Client c(settings(), props());
    ASSERT_TRUE(c.available());
    c.track("app_started", nullptr);
    c.track("screen_viewed", {{"screen", "editor"}, {"seconds", 3}});
    c.track("screen_viewed", {{"screen", "export"}, {"seconds", 12}});
    // A true result means that the events have been delivered, so the batches can be read at once
    // without waiting.
    EXPECT_TRUE(c.flush(std::chrono::seconds(20)));
    auto got = batches();
    ASSERT_EQ(got.size(), 1u);
    const json& r = got[0];
    EXPECT_EQ(r["path"], "/api/v0/events");
    EXPECT_EQ(r["headers"]["App-Key"], "A-DEV-0000000000");
    EXPECT_EQ(r["headers"]["Content-Type"], "application/json");
    ASSERT_EQ(r["body"].size(), 3u);
    EXPECT_EQ(names(r), (std::vector<std::string>{"app_started", "screen_viewed", "screen_viewed"}));
    // Null properties leave the key out altogether instead of sending a null.
    EXPECT_FALSE(r["body"][0].contains("props"));
    EXPECT_EQ(r["body"][1]["props"], json({{"screen", "editor"}, {"seconds", 3}}));
    EXPECT_EQ(r["body"][2]["props"]["screen"], "export");
    // UTC with exactly three digits of milliseconds; regex_match has to cover the whole text, so
    // nothing may follow the Z.
    std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    for (auto& e : r["body"]) {
        EXPECT_EQ(e["sessionId"], c.session_id());
        EXPECT_EQ(e["systemProps"], to_json(props()));
        EXPECT_TRUE(std::regex_match(e["timestamp"].get<std::string>(), stamp)) << e["timestamp"];
    }
    EXPECT_EQ(c.queued(), 0u);
}

TEST_F(AnalyticsClientTest, EnoughWaitingEventsGoWithoutBeingAsked) {
    auto s = settings();
    s.batch_threshold = 5;
    Client c(s, props());
    for (int i = 0; i < 4; i++) c.track("e" + std::to_string(i), nullptr);
    // Four events are one short of the threshold. The pause gives a batch sent too early time to
    // show up before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(batches().empty());
    c.track("e4", nullptr);
    // The fifth event sets off the sending in the background and nothing is flushed here, so the
    // test has to wait for the arrival.
    auto got = await_batches(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(names(got[0]), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));
}

TEST_F(AnalyticsClientTest, AServerErrorIsRetriedAndARefusalDropped) {
    // The server gives these answers in turn, one for each request, so the order of the requests
    // below decides which event meets which status.
    server.set_routes({{"/api/v0/events", {{"statuses", {500, 200, 400, 200}}}}});
    Client c(settings(), props());
    c.track("first", nullptr);
    c.flush(std::chrono::seconds(20));  // answered 500: the batch waits again
    auto got = await_batches(2);
    ASSERT_EQ(got.size(), 2u);
    // The whole bodies are equal, timestamps included: a retry sends the same events again and
    // doesn't stamp them anew.
    EXPECT_EQ(got[0]["body"], got[1]["body"]);
    c.track("refused", nullptr);
    c.flush(std::chrono::seconds(20));  // answered 400: dropped
    c.track("last", nullptr);
    c.flush(std::chrono::seconds(20));
    // Two requests for "first" and one each for "refused" and "last" make four. A retry of the
    // refused batch would take the place of "last".
    got = await_batches(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(names(got[2]), (std::vector<std::string>{"refused"}));
    EXPECT_EQ(names(got[3]), (std::vector<std::string>{"last"}));
}

TEST_F(AnalyticsClientTest, TheQueueKeepsTheNewestEventsUpToItsBound) {
    auto s = settings();
    s.queue_capacity = 10;
    // The threshold lies far above the 25 events, so no batch leaves early and the bound alone
    // decides what remains.
    s.batch_threshold = 1000;
    Client c(s, props());
    for (int i = 0; i < 25; i++) c.track("e" + std::to_string(i), nullptr);
    EXPECT_EQ(c.queued(), 10u);
    EXPECT_TRUE(c.flush(std::chrono::seconds(20)));
    auto got = batches();
    ASSERT_EQ(got.size(), 1u);
    std::vector<std::string> want;
    // With room for 10 of 25 events the oldest 15 are dropped, which leaves e15 to e24 in their
    // order.
    for (int i = 15; i < 25; i++) want.push_back("e" + std::to_string(i));
    EXPECT_EQ(names(got[0]), want);
}

TEST_F(AnalyticsClientTest, WithdrawnConsentDropsWaitingEventsAndAFailedBatch) {
    Client c(settings(), props());
    c.track("before", nullptr);
    c.track("before", nullptr);
    c.clear();
    EXPECT_EQ(c.queued(), 0u);
    // An empty queue counts as flushed: the call succeeds and sends no request.
    EXPECT_TRUE(c.flush(std::chrono::seconds(5)));
    EXPECT_TRUE(batches().empty());

    // A batch on its way when consent is withdrawn is not sent again after its failure.
    server.set_routes({{"/api/v0/events", {{"statuses", {500, 200}}, {"delay", 1}}}});
    c.track("in flight", nullptr);
    // The wait ends while the server is still holding back its answer, so clear() meets a request
    // under way. The result is not checked, as the batch can't be finished yet.
    c.flush(std::chrono::milliseconds(200));
    c.clear();
    // Long enough for the delayed 500 to arrive and the 50 ms pause to pass. A batch sent again
    // would appear as an additional request and break the count of two below.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    c.track("after", nullptr);
    EXPECT_TRUE(c.flush(std::chrono::seconds(20)));
    auto got = batches();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(names(got[0]), (std::vector<std::string>{"in flight"}));
    EXPECT_EQ(names(got[1]), (std::vector<std::string>{"after"}));
}

TEST_F(AnalyticsClientTest, WithoutEndpointOrKeyNothingIsQueuedOrSent) {
    // Each case spoils one setting of an otherwise working client. The last one cuts the five
    // letters of "https" and puts "http" in front, so only the scheme differs.
    struct Case {
        const char* what;
        std::function<void(ClientSettings&)> edit;
    } cases[] = {
        {"no key", [](ClientSettings& s) { s.app_key.clear(); }},
        {"no endpoint", [](ClientSettings& s) { s.endpoint.clear(); }},
        {"plain http endpoint", [](ClientSettings& s) { s.endpoint = "http" + s.endpoint.substr(5); }},
    };
    for (const auto& c : cases) {
        auto s = settings();
        c.edit(s);
        Client client(s, props());
        EXPECT_FALSE(client.available()) << c.what;
        client.track("app_started", nullptr);
        EXPECT_EQ(client.queued(), 0u) << c.what;
        // Nothing is waiting, so flush must succeed at once even though this client can't send.
        EXPECT_TRUE(client.flush(std::chrono::seconds(1))) << c.what;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Looks at all requests, not only the posted batches, so any contact with the server would
    // fail the test.
    EXPECT_TRUE(server.requests().empty());
}

TEST(AnalyticsEvents, PropsMustBeFlatTextsNumbersOrBooleans) {
    EXPECT_TRUE(checked_props("screen_viewed", {{"screen", "home"}, {"seconds", 3}, {"ok", true}}));
    EXPECT_TRUE(checked_props("app_started", nullptr));
    // Each row breaks one rule, and the message is compared word for word. 101 characters is the
    // first length over the limit of 100.
    struct Case {
        std::string name;
        json props;
        const char* error;
    } cases[] = {
        {"", nullptr, "the event name must have 1 to 100 characters"},
        {std::string(101, 'x'), nullptr, "the event name must have 1 to 100 characters"},
        {"e", json::array({1}), "the event properties must be an object"},
        {"e", "text", "the event properties must be an object"},
        {"e", {{"nested", {{"a", 1}}}}, "the event property nested must be a text, a number or a boolean"},
        {"e", {{"none", nullptr}}, "the event property none must be a text, a number or a boolean"},
    };
    for (const auto& c : cases) {
        auto r = checked_props(c.name, c.props);
        // The assertion has to come first, since error() may only be read when the result holds no
        // value.
        ASSERT_FALSE(r) << c.props;
        EXPECT_EQ(r.error(), c.error);
    }
}
