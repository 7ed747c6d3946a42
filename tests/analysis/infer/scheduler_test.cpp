#include "analysis/infer/scheduler.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace analysis::run {

// What a scheduler holds.
struct SchedulerInspector {
    static std::size_t queued(const Scheduler& s) { return s.queue_.size(); }
    static Entry& queued_entry(Scheduler& s, std::size_t i) { return s.queue_[i]; }
    static unsigned in_flight(const Scheduler& s) { return s.in_flight_; }
    static std::size_t replies_kept(const Scheduler& s) { return s.replies_.size(); }
    static std::size_t replies_to_drop(const Scheduler& s) { return s.discard_.size(); }
};

}  // namespace analysis::run

namespace {

using analysis::run::Job;
using Inspect = analysis::run::SchedulerInspector;
using analysis::run::Prepared;
using analysis::run::Scheduler;
using analysis::run::WorkResult;

Prepared frame(std::uint64_t idx) {
    Prepared p;
    p.index = idx;
    p.passes.resize(2);  // full and crop
    p.passes[1].plan.pass = analysis::geometry::Pass::Crop;
    return p;
}

struct Rig {
    util::Receiver<Job> jobs;
    util::Sender<WorkResult> results;
    util::Sender<Prepared> frames;
    std::atomic<bool> stop{false};
    std::optional<Scheduler> s;

    Rig(unsigned sessions, std::uint64_t stride, std::uint64_t count) {
        auto [job_tx, job_rx] = util::unbounded<Job>();
        auto [result_tx, result_rx] = util::unbounded<WorkResult>();
        auto [frame_tx, frame_rx] = util::unbounded<Prepared>();
        for (std::uint64_t i = 0; i < count; ++i) frame_tx.send(frame(i));
        jobs = std::move(job_rx);
        results = std::move(result_tx);
        frames = std::move(frame_tx);
        s.emplace(std::move(job_tx), std::move(result_rx), std::move(frame_rx), stop, sessions, stride);
    }
    std::vector<std::uint64_t> sent() {
        std::vector<std::uint64_t> out;
        Job j;
        while (jobs.try_recv(j) == util::RecvStatus::Ok) out.push_back(j.frame_idx);
        return out;
    }
};

TEST(Scheduler, LookAheadBoundAndDispatch) {
    struct Case {
        unsigned sessions;
        std::uint64_t stride;
        bool idle;
        std::size_t queued;
        std::vector<std::uint64_t> sent;
    };
    const std::vector<Case> cases = {
        {1, 4, false, 1, {}},                                   // one session: one frame queued, nothing ahead
        {2, 4, false, 12, {0, 1}},                              // bound = 4 x 2 + 4
        {3, 1, false, 7, {0, 1, 2}}, {2, 4, true, 12, {0, 4}},  // idle from frame 0: only probe frames go ahead
        {3, 4, true, 16, {0, 4, 8}},
    };
    for (const auto& c : cases) {
        Rig rig(c.sessions, c.stride, 30);
        if (c.idle) rig.s->start_idle(0);
        rig.s->top_up();
        EXPECT_EQ(Inspect::queued(*rig.s), c.queued) << c.sessions << "/" << c.stride;
        EXPECT_EQ(rig.sent(), c.sent) << c.sessions << "/" << c.stride;
        EXPECT_EQ(Inspect::in_flight(*rig.s), c.sent.size());
        EXPECT_EQ(Inspect::queued_entry(*rig.s, 0).plans.size(), 2u);  // the pass kinds outlive dispatch
    }
}

TEST(Scheduler, RepliesWaitForTheirFrameAndSkippedOnesAreDropped) {
    Rig rig(2, 4, 6);
    rig.s->top_up();  // 0 and 1 sent ahead
    ASSERT_EQ(rig.sent(), (std::vector<std::uint64_t>{0, 1}));

    // Frame 1 is skipped before its reply came, frame 0 replies after frame 1 did.
    rig.s->forget(Inspect::queued_entry(*rig.s, 1));
    EXPECT_EQ(rig.s->discarded(), 2u);  // both passes of frame 1
    rig.results.send({1, analysis::run::Inferred{}});
    analysis::run::Inferred zero;
    zero.detections.resize(3);
    rig.results.send({0, zero});
    auto answer = rig.s->result(Inspect::queued_entry(*rig.s, 0));
    ASSERT_EQ(answer.kind, analysis::run::FrameReply::Kind::Ready);
    EXPECT_EQ(answer.inferred.detections.size(), 3u);
    EXPECT_EQ(Inspect::replies_kept(*rig.s), 0u);  // frame 1's late reply was thrown away
    EXPECT_EQ(Inspect::replies_to_drop(*rig.s), 0u);
    EXPECT_EQ(Inspect::in_flight(*rig.s), 0u + rig.sent().size());  // top_up after the replies sent more

    // A reply filed before its frame is skipped is removed at once.
    rig.results.send({2, analysis::run::Inferred{}});
    ASSERT_TRUE(rig.s->wait(std::chrono::seconds(60)));
    rig.s->forget(Inspect::queued_entry(*rig.s, 2));
    EXPECT_EQ(Inspect::replies_kept(*rig.s), 0u);
    EXPECT_EQ(Inspect::replies_to_drop(*rig.s), 0u);
}

TEST(Scheduler, WaitingForAReplyEndsOnStopOrWhenTheWorkersAreGone) {
    {
        Rig rig(1, 1, 1);
        rig.s->top_up();
        rig.stop = true;
        EXPECT_EQ(rig.s->result(Inspect::queued_entry(*rig.s, 0)).kind, analysis::run::FrameReply::Kind::Stopped);
    }
    {
        Rig rig(1, 1, 1);
        rig.s->top_up();
        rig.results.reset();  // the last worker ended
        auto answer = rig.s->result(Inspect::queued_entry(*rig.s, 0));
        EXPECT_EQ(answer.kind, analysis::run::FrameReply::Kind::Failed);
        EXPECT_EQ(answer.error, "inference workers ended unexpectedly");
    }
    {
        Rig rig(1, 1, 1);
        rig.s->top_up();
        rig.results.send({0, std::unexpected(std::string("model failed"))});
        auto answer = rig.s->result(Inspect::queued_entry(*rig.s, 0));
        EXPECT_EQ(answer.kind, analysis::run::FrameReply::Kind::Failed);
        EXPECT_EQ(answer.error, "model failed");
    }
    {
        // A stop that arrives while the loop waits: the workers see it first and leave, which
        // closes the results; that is a stop, not a failure.
        Rig rig(1, 1, 1);
        rig.s->top_up();
        std::thread workers([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            rig.stop = true;
            rig.results.reset();
        });
        auto answer = rig.s->result(Inspect::queued_entry(*rig.s, 0));
        workers.join();
        EXPECT_EQ(answer.kind, analysis::run::FrameReply::Kind::Stopped) << answer.error;
    }
}

}  // namespace
