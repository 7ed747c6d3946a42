/*
 * Runs the worker loop against a scripted session and checks the ways it ends: the job channel
 * closes, the stop flag is set, or the receiver of the results is gone. Jobs go in on one channel
 * and replies come back on another, in job order since a single loop serves them. A model error or
 * an exception becomes that job's reply, and the next job still runs.
 */
#include "analysis/infer/worker.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "analysis/infer/fake_session.hpp"

namespace {

using analysis::run::Job;
using analysis::run::WorkResult;
using testing_support::FakeSession;
using testing_support::SessionScript;

Job job(std::uint64_t idx) {
    Job j;
    j.frame_idx = idx;
    analysis::preprocess::PreparedPass pass;
    pass.tensor = {static_cast<float>(idx)};
    pass.pre_ms = 2.0;
    j.passes.push_back(std::move(pass));
    j.geometry = {640, 640, 1, 0, 0};
    return j;
}

TEST(WorkerLoop, RepliesToEachJobAndEndsWhenTheJobsEnd) {
    auto script = std::make_shared<SessionScript>();
    script->hits = {2};
    script->errors = {{3, "model failed"}};
    script->throws = {4};
    FakeSession session(script);
    std::atomic<bool> stop{false};
    auto [job_tx, job_rx] = util::unbounded<Job>();
    auto [result_tx, result_rx] = util::unbounded<WorkResult>();
    for (std::uint64_t i = 1; i <= 5; ++i) job_tx.send(job(i));
    // The loop runs on this thread with stop unset and the results channel open, so closing the
    // job channel is what ends it. Without this reset the test would hang after job 5.
    job_tx.reset();
    analysis::run::worker_loop(session, std::move(job_rx), std::move(result_tx), stop);

    std::vector<WorkResult> replies;
    while (auto r = result_rx.recv()) replies.push_back(std::move(*r));  // closed: the worker let go
    ASSERT_EQ(replies.size(), 5u);
    EXPECT_EQ(replies[0].frame_idx, 1u);
    ASSERT_TRUE(replies[0].outcome);
    EXPECT_TRUE(replies[0].outcome->detections.empty());
    EXPECT_EQ(replies[0].outcome->timings.pre_full, 2.0);
    ASSERT_TRUE(replies[1].outcome);
    ASSERT_EQ(replies[1].outcome->detections.size(), 1u);
    EXPECT_EQ(replies[1].outcome->detections[0].pass, analysis::geometry::Pass::Full);
    EXPECT_EQ(replies[2].outcome, std::unexpected(std::string("model failed")));
    EXPECT_EQ(replies[3].outcome, std::unexpected(std::string("session exploded")));
    EXPECT_TRUE(replies[4].outcome);  // an error does not end the worker
}

TEST(WorkerLoop, EndsWithoutReplyingOnceStopped) {
    auto script = std::make_shared<SessionScript>();
    FakeSession session(script);
    std::atomic<bool> stop{true};
    auto [job_tx, job_rx] = util::unbounded<Job>();
    auto [result_tx, result_rx] = util::unbounded<WorkResult>();
    job_tx.send(job(1));
    job_tx.send(job(2));
    // Both channel ends move into the thread, so the test keeps no copy of the sender that could
    // hold the results channel open.
    std::thread worker([&, rx = std::move(job_rx), tx = std::move(result_tx)]() mutable {
        analysis::run::worker_loop(session, std::move(rx), std::move(tx), stop);
    });
    worker.join();  // ends although the job channel is still open
    WorkResult r;
    // Closed, not merely empty: the loop sent no reply for either job and has let go of its
    // sender.
    EXPECT_EQ(result_rx.try_recv(r), util::RecvStatus::Closed);
    EXPECT_TRUE(script->called().empty());
}

TEST(WorkerLoop, EndsWhenNobodyTakesTheResults) {
    auto script = std::make_shared<SessionScript>();
    FakeSession session(script);
    std::atomic<bool> stop{false};
    auto [job_tx, job_rx] = util::unbounded<Job>();
    auto [result_tx, result_rx] = util::unbounded<WorkResult>();
    result_rx.reset();
    job_tx.send(job(1));
    job_tx.send(job(2));
    std::thread worker([&, rx = std::move(job_rx), tx = std::move(result_tx)]() mutable {
        analysis::run::worker_loop(session, std::move(rx), std::move(tx), stop);
    });
    worker.join();  // ends although the job channel is still open
    // Job 1 reaches the session before the loop finds that its reply can't be delivered; job 2
    // must then stay untouched.
    EXPECT_EQ(script->called(), std::vector<std::uint64_t>{1});
}

}  // namespace
