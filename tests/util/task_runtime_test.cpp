/*
 * Checks that util::ThreadedRuntime outlives a throwing job and runs blocking jobs side by side.
 */
#include "util/task_runtime.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

TEST(TaskRuntime, RunsTasksConcurrentlyAndSurvivesThrowingJobs) {
    util::ThreadedRuntime rt;
    std::latch done(3);
    rt.spawn([] { throw std::runtime_error("ignored"); });
    std::latch pair(2);
    for (int i = 0; i < 2; ++i)
        rt.spawn_blocking([&] {
            // Each job waits here for the other, so running them one after another would hang.
            pair.arrive_and_wait();
            done.count_down();
        });
    rt.spawn([&] { done.count_down(); });
    done.wait();
}
