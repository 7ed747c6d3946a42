/*
 * Drives util::BoundedSpawner through a fake runtime that stores its runners instead of starting
 * them. Because the test calls each runner itself on its own thread, the number of runners, the
 * order of jobs and the effect of failures can be checked without timing.
 */
#include "util/bounded_spawner.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Keeps what is spawned on its blocking pool until the test runs it.
class ManualRuntime : public util::TaskRuntime {
public:
    void spawn(std::function<void()> task) override { tasks.push_back(std::move(task)); }
    void spawn_blocking(std::function<void()> job) override {
        // Throws before storing, so a refused runner leaves no trace in tasks.
        if (refuse) throw std::runtime_error("no thread");
        tasks.push_back(std::move(job));
    }
    // Entries stay in the list after running, so an index keeps naming the same runner.
    void run(std::size_t i) { tasks.at(i)(); }
    std::vector<std::function<void()>> tasks;
    bool refuse = false;
};

TEST(BoundedSpawner, StartsNoMoreRunnersThanItsLimitAndRunsEveryJobInOrder) {
    ManualRuntime runtime;
    util::BoundedSpawner spawner(2);
    std::vector<int> ran;
    for (int i = 0; i < 5; ++i) spawner.spawn(runtime, [&ran, i] { ran.push_back(i); });
    ASSERT_EQ(runtime.tasks.size(), 2u);

    runtime.run(0);  // one runner drains the whole queue
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    runtime.run(1);  // the other finds nothing left
    EXPECT_EQ(ran.size(), 5u);

    // Both runners have ended, so the next job starts a runner again.
    spawner.spawn(runtime, [&ran] { ran.push_back(5); });
    ASSERT_EQ(runtime.tasks.size(), 3u);
    runtime.run(2);
    EXPECT_EQ(ran.back(), 5);
}

TEST(BoundedSpawner, KeepsTheJobWhenTheRuntimeRefusesARunner) {
    ManualRuntime runtime;
    util::BoundedSpawner spawner(1);
    std::vector<int> ran;
    runtime.refuse = true;
    // The caller sees the exception, yet job 0 stays queued; the runner started by the next spawn
    // runs 0 and then 1.
    EXPECT_THROW(spawner.spawn(runtime, [&ran] { ran.push_back(0); }), std::runtime_error);
    runtime.refuse = false;
    spawner.spawn(runtime, [&ran] { ran.push_back(1); });
    ASSERT_EQ(runtime.tasks.size(), 1u);
    runtime.run(0);
    EXPECT_EQ(ran, (std::vector<int>{0, 1}));
}

TEST(BoundedSpawner, AFailingJobDoesNotStopTheQueue) {
    ManualRuntime runtime;
    util::BoundedSpawner spawner(1);
    bool second = false;
    spawner.spawn(runtime, [] { throw std::runtime_error("bad"); });
    spawner.spawn(runtime, [&second] { second = true; });
    // An exception escaping the runner would reach this call and fail the test, so it has to be
    // caught per job.
    runtime.run(0);
    EXPECT_TRUE(second);
}

}  // namespace
