/*
 * Checks what util::ThreadPool does when a thread cannot be started. A starter that fails on
 * chosen calls takes the place of the real one: with no thread running the job is refused, with
 * one running it waits for that thread.
 */
#include "util/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <system_error>

namespace {

// Starts threads normally except for the calls listed as failing (counted from 0).
struct FlakyStarter {
    std::vector<int> failing;
    // The starter's lambda shares this counter, because in the tests the FlakyStarter itself is a
    // temporary that is gone before the first submit.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

    util::ThreadPool::Starter starter() const {
        return [failing = failing, calls = calls](std::function<void()> body) {
            const int n = calls->fetch_add(1);
            if (std::find(failing.begin(), failing.end(), n) != failing.end())
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        };
    }
};

}  // namespace

TEST(ThreadPool, AJobNoThreadCanRunIsRefusedAndNeverRuns) {
    std::atomic<int> ran_first{0}, ran_second{0};
    {
        util::ThreadPool pool("test-pool", 4, FlakyStarter{{0}}.starter());
        EXPECT_THROW(pool.submit([&] { ++ran_first; }), std::system_error);
        pool.submit([&] { ++ran_second; });
    }  // the pool finishes its queue before it goes
    EXPECT_EQ(ran_first.load(), 0);
    EXPECT_EQ(ran_second.load(), 1);
}

TEST(ThreadPool, AJobWaitsForARunningThreadWhenNoNewOneStarts) {
    std::latch release(1);
    std::atomic<int> ran{0};
    {
        util::ThreadPool pool("test-pool", 4, FlakyStarter{{1}}.starter());
        pool.submit([&] {
            // Keeps the only thread busy, so the second job finds no idle one.
            release.wait();
            ++ran;
        });
        EXPECT_NO_THROW(pool.submit([&] { ++ran; }));
        // Has to come before the pool is destroyed, which waits for both jobs.
        release.count_down();
    }
    EXPECT_EQ(ran.load(), 2);
}
