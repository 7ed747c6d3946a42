/*
 * Checks the path of messages from sender threads to the page, and the event bus on top of it. A
 * send only posts work to a hand-driven loop; run() then carries it out on the test's thread and
 * the batches are collected for comparison. Nothing is delivered before run(), which lets a test
 * place a reload or an unlisten between sending and delivery.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/event_bus.hpp"
#include "shell/page_queue.hpp"

using namespace shell;

namespace {

// A main loop stand-in: posted tasks wait until run() is called.
struct ManualLoop {
    // Guards tasks, which the sender threads fill. The batches have no lock, so they must be
    // handed over on the thread that calls run().
    std::mutex mu;
    std::vector<std::function<void()>> tasks;
    std::vector<json> batches;
    std::shared_ptr<PageQueue> queue = std::make_shared<PageQueue>(
        [this](std::function<void()> t) {
            std::lock_guard<std::mutex> lock(mu);
            tasks.push_back(std::move(t));
        },
        [this](const json& batch) { batches.push_back(batch); });

    void run() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mu);
            // The tasks are taken out under the lock and run without it, since a task that posts
            // another would otherwise wait for a lock its own thread holds. Tasks posted meanwhile
            // wait for the next run().
            now.swap(tasks);
        }
        for (auto& t : now) t();
    }
    std::vector<json> delivered() {
        std::vector<json> out;
        for (const auto& b : batches)
            for (const auto& item : b) out.push_back(item);
        return out;
    }
};

}  // namespace

TEST(PageQueue, KeepsEachSendersOrderAcrossThreads) {
    ManualLoop loop;
    constexpr int threads = 4, per_thread = 500;
    std::vector<app::ChannelPtr> channels;
    for (int t = 0; t < threads; t++) channels.push_back(loop.queue->channel(10 + t));
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; t++)
        senders.emplace_back([&, t] {
            for (int i = 0; i < per_thread; i++) channels[t]->send(json{{"seq", i}});
        });
    for (auto& s : senders) s.join();
    loop.run();
    auto items = loop.delivered();
    ASSERT_EQ(items.size(), static_cast<size_t>(threads * per_thread));
    std::vector<int> next(threads, 0);
    for (const auto& item : items) {
        // Channel numbers start at 10, so an item of channel 12 belongs to sender 2 and must carry
        // next[2]. Senders may interleave freely; only the order within each one counts.
        int t = item[0].get<int>() - 10;
        ASSERT_EQ(item[1]["seq"].get<int>(), next[t]);
        next[t]++;
    }
    EXPECT_EQ(loop.tasks.size(), 0u);
}

TEST(PageQueue, DropsWhatWasSentForAPageThatHasGone) {
    ManualLoop loop;
    auto old_channel = loop.queue->channel(1);
    old_channel->send(json("queued before the reload"));
    loop.queue->new_page();
    old_channel->send(json("sent after the reload"));
    // The new page reuses number 1, so messages must be told apart by the page their channel was
    // made for and not by the number.
    auto new_channel = loop.queue->channel(1);
    new_channel->send(json("for the new page"));
    loop.run();
    auto items = loop.delivered();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0][1], "for the new page");
}

TEST(PageQueue, ReadsOnlyItsOwnChannelReferences) {
    // A reference is an object with this key and a number that is not negative; a bare number or a
    // string is ordinary data.
    EXPECT_EQ(channel_id(json{{"__velmoraChannel", 5}}), 5u);
    EXPECT_FALSE(channel_id(json{{"__velmoraChannel", -5}}));
    EXPECT_FALSE(channel_id(json{{"__velmoraChannel", "5"}}));
    EXPECT_FALSE(channel_id(json(5)));
    EXPECT_FALSE(channel_id(json::object()));
}

TEST(EventBus, SendsEachEventToItsListenersUntilTheyLeave) {
    ManualLoop loop;
    EventBus bus;
    auto a = bus.listen("export-progress", loop.queue->channel(1));
    bus.listen("other", loop.queue->channel(2));
    bus.emit("export-progress", json{{"done", 1}});
    bus.unlisten("export-progress", a);
    bus.emit("export-progress", json{{"done", 2}});
    bus.emit("other", nullptr);
    bus.clear();
    bus.emit("other", nullptr);
    loop.run();
    auto items = loop.delivered();
    // Two of the four emits arrive: the second follows the unlisten and the last follows clear().
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0][0], 1);
    EXPECT_EQ(items[0][1], json({{"event", "export-progress"}, {"id", a}, {"payload", {{"done", 1}}}}));
    EXPECT_EQ(items[1][0], 2);
    EXPECT_EQ(items[1][1]["event"], "other");
}
