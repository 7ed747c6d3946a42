/*
 * Tests the channel's promises about order, closing, blocking and shared ends, and the select that
 * waits on several receivers. Most tests drive both ends from one thread; those about blocking put
 * one end in another thread and wait for its future with a generous limit, so a lost wake-up is
 * reported at that limit. Closing is driven by dropping handles: which handles are still alive
 * decides what the other end sees.
 */
#include "util/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Generous bound for "this eventually happens"; never a speed claim.
constexpr auto kEventually = 30s;

template <class F>
auto in_thread(F f) {
    // The async policy forces a real thread. The returned future waits for that thread when
    // destroyed, so it must not outlive anything the function refers to.
    return std::async(std::launch::async, std::move(f));
}

TEST(Channel, ValuesArriveInOrderAndMoveOnlyValuesWork) {
    auto [tx, rx] = util::unbounded<std::unique_ptr<int>>();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.send(std::make_unique<int>(i)));
    for (int i = 0; i < 3; ++i) {
        auto v = rx.recv();
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(**v, i);
    }
}

TEST(Channel, CloseIsSeenOnlyAfterDrainingAndOnlyWhenEverySenderIsGone) {
    auto [tx, rx] = util::unbounded<int>();
    // Copying a sender adds another one to the same channel, so resetting tx alone does not close
    // it.
    auto clone = tx;
    tx.send(1);
    tx.reset();
    clone.send(2);
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), util::RecvStatus::Ok);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(rx.try_recv(v), util::RecvStatus::Ok);
    EXPECT_EQ(v, 2);
    // Empty, not Closed: the clone could still send.
    EXPECT_EQ(rx.try_recv(v), util::RecvStatus::Empty);
    EXPECT_EQ(rx.recv_for(v, 5ms), util::RecvStatus::Timeout);
    // A value sent just before the last sender goes is still delivered; Closed is reported only
    // once the queue is empty.
    clone.send(3);
    clone.reset();
    EXPECT_EQ(rx.recv_for(v, kEventually), util::RecvStatus::Ok);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(rx.try_recv(v), util::RecvStatus::Closed);
    EXPECT_EQ(rx.recv_for(v, kEventually), util::RecvStatus::Closed);
    EXPECT_FALSE(rx.recv().has_value());
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderGoes) {
    auto [tx, rx] = util::unbounded<int>();
    // The receiver moves into the thread, which may reach its wait before or after the reset
    // below. Both orders must end with no value.
    auto waiting = in_thread([rx = std::move(rx)]() mutable { return rx.recv(); });
    tx.reset();
    ASSERT_EQ(waiting.wait_for(kEventually), std::future_status::ready);
    EXPECT_FALSE(waiting.get().has_value());
}

TEST(Channel, BoundedSendWaitsForRoom) {
    auto [tx, rx] = util::bounded<int>(1);
    ASSERT_TRUE(tx.send(1));
    EXPECT_FALSE(tx.try_send(9)) << "full";
    // The thread may not be waiting yet when the value is taken below. Either way 2 can only enter
    // after 1 has left, so the order is fixed.
    auto sender = in_thread([tx = tx]() mutable { return tx.send(2); });
    EXPECT_EQ(rx.recv(), 1);
    ASSERT_EQ(sender.wait_for(kEventually), std::future_status::ready);
    EXPECT_TRUE(sender.get());
    EXPECT_EQ(rx.recv(), 2);
}

TEST(Channel, SenderBlockedOnAFullChannelWakesAndFailsWhenTheReceiverGoes) {
    auto [tx, rx] = util::bounded<std::shared_ptr<int>>(1);
    auto queued = std::make_shared<int>(1);
    // Queues a copy of the pointer, so the use count is 2 while the value waits. It falls back to
    // 1 only if the channel drops what it holds.
    ASSERT_TRUE(tx.send(queued));
    std::atomic<bool> started{false};
    auto sender = in_thread([tx = tx, &started]() mutable {
        started = true;
        return tx.send(std::make_shared<int>(2));
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);  // lets the send reach its wait; passes either way
    rx.reset();
    ASSERT_EQ(sender.wait_for(kEventually), std::future_status::ready) << "the blocked send must wake";
    EXPECT_FALSE(sender.get());
    EXPECT_EQ(queued.use_count(), 1) << "queued values are dropped with the last receiver";
    EXPECT_FALSE(tx.send(std::make_shared<int>(3)));
    EXPECT_FALSE(tx.try_send(std::make_shared<int>(4)));
    EXPECT_FALSE(tx.connected());
}

TEST(Channel, ClonedReceiversShareTheWorkAndEachValueGoesToOne) {
    auto [tx, rx] = util::unbounded<int>();
    constexpr int kItems = 2000;
    auto worker = [](util::Receiver<int> r) {
        std::vector<int> got;
        while (auto v = r.recv()) got.push_back(*v);
        return got;
    };
    auto a = in_thread([&, r = rx] { return worker(r); });
    auto b = in_thread([&, r = rx] { return worker(r); });
    // Only the two workers' copies are left as receivers, so the channel stays connected because
    // of them alone.
    rx.reset();
    EXPECT_TRUE(tx.connected());
    for (int i = 0; i < kItems; ++i) ASSERT_TRUE(tx.send(i));
    // Ends the workers' loops: once the queue is drained recv returns nothing. Without it both
    // would wait forever.
    tx.reset();
    std::multiset<int> all;
    for (auto* f : {&a, &b}) {
        ASSERT_EQ(f->wait_for(kEventually), std::future_status::ready);
        for (int v : f->get()) all.insert(v);
    }
    // The total together with a count of one for each number shows that nothing was lost or
    // delivered twice.
    ASSERT_EQ(all.size(), std::size_t(kItems));
    for (int i = 0; i < kItems; ++i) EXPECT_EQ(all.count(i), 1u) << i;
}

TEST(Channel, SendFailsOnceEveryReceiverCloneIsGone) {
    auto [tx, rx] = util::unbounded<int>();
    auto second = rx;
    rx.reset();
    EXPECT_TRUE(tx.send(1));
    second.reset();
    EXPECT_FALSE(tx.send(2));
    // A default-made sender belongs to no channel, and sending on it fails like sending to a
    // closed one.
    util::Sender<int> empty;
    EXPECT_FALSE(empty.send(1));
}

// The result is the position of a ready receiver among the arguments, counted from 0, or -1 when
// the time runs out.
TEST(Select, AnswersTheFirstReadyReceiverOrTimesOut) {
    auto [atx, arx] = util::unbounded<int>();
    auto [btx, brx] = util::bounded<std::string>(2);
    EXPECT_EQ(util::select_for(5ms, arx, brx), -1);
    btx.send("x");
    EXPECT_EQ(util::select_for(kEventually, arx, brx), 1);
    atx.send(1);
    EXPECT_EQ(util::select_for(kEventually, arx, brx), 0) << "first ready in argument order";
    int v = 0;
    // The values have to be taken out first, since select only reports readiness and would
    // otherwise answer 0 again.
    arx.try_recv(v);
    std::string s;
    brx.try_recv(s);
    EXPECT_EQ(util::select_for(5ms, arx, brx), -1) << "select takes nothing itself, but both are drained now";
}

TEST(Select, AClosedReceiverIsReadyUntilItIsReset) {
    auto [atx, arx] = util::unbounded<int>();
    auto [btx, brx] = util::unbounded<int>();
    btx.reset();
    // Closed counts as ready, so that a caller goes on to receive and learns of the end.
    EXPECT_EQ(util::select_for(kEventually, arx, brx), 1);
    brx.reset();
    EXPECT_EQ(util::select_for(5ms, arx, brx), -1) << "an empty handle is never ready";
}

TEST(Select, WakesWhenAnotherThreadSendsOrCloses) {
    for (bool close : {false, true}) {
        auto [atx, arx] = util::unbounded<int>();
        auto [btx, brx] = util::unbounded<int>();
        // Refers to the receivers in place, which is sound because the future is declared after
        // them and so is destroyed, and waited for, first.
        auto waiting = in_thread([&] { return util::select_for(kEventually, arx, brx); });
        if (close) atx.reset();
        else btx.send(7);
        ASSERT_EQ(waiting.wait_for(kEventually), std::future_status::ready);
        // Closing happens on the first channel and sending on the second, so the answer also tells
        // which event woke the wait.
        EXPECT_EQ(waiting.get(), close ? 0 : 1);
    }
}

}  // namespace

namespace {

// Assigning an end lets go of the channel it held and joins the other one; a self-assignment
// changes nothing. Seen through what the two channels' other ends report.
TEST(Channel, AssigningAnEndMovesItFromOneChannelToTheOther) {
    {
        auto [tx1, rx1] = util::unbounded<int>();
        auto [tx2, rx2] = util::unbounded<int>();
        util::Sender<int> kept = tx2;
        auto& self = kept;
        kept = self;
        tx2.reset();
        EXPECT_TRUE(kept.send(1)) << "self-assignment keeps the end attached";
        // Leaves channel 1 without a sender and gives channel 2 one more, alongside kept.
        tx1 = kept;  // tx1 was the only sender of channel 1
        int v = 0;
        EXPECT_EQ(rx1.try_recv(v), util::RecvStatus::Closed);
        kept.reset();
        EXPECT_EQ(rx2.try_recv(v), util::RecvStatus::Ok);
        EXPECT_EQ(rx2.try_recv(v), util::RecvStatus::Empty) << "tx1 still counts as a sender of channel 2";
        // Assigning an empty sender releases the last hold on channel 2, just as a reset would.
        tx1 = util::Sender<int>();
        EXPECT_EQ(rx2.try_recv(v), util::RecvStatus::Closed);
    }
    {
        auto [tx1, rx1] = util::unbounded<int>();
        auto [tx2, rx2] = util::unbounded<int>();
        util::Receiver<int> kept = rx2;
        auto& self = kept;
        kept = self;
        rx2.reset();
        EXPECT_TRUE(tx2.connected()) << "self-assignment keeps the end attached";
        // A move hands over the place in channel 2 and leaves kept empty, so resetting rx1 below
        // is enough to disconnect that channel.
        rx1 = std::move(kept);  // rx1 was the only receiver of channel 1
        EXPECT_FALSE(tx1.send(1));
        EXPECT_FALSE(kept);
        EXPECT_TRUE(tx2.send(2));
        rx1.reset();
        EXPECT_FALSE(tx2.connected());
    }
}

}  // namespace
