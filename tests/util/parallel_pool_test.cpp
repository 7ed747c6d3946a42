/*
 * Checks that util::ParallelPool::parallel_for runs each index of a half-open range once and
 * passes a body's exception to the caller. Pools of zero threads are included, so the work must
 * get done without any pool thread.
 */
#include "util/parallel_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

TEST(ParallelPool, EveryIndexRunsExactlyOnceForAnyPoolSize) {
    for (std::size_t threads : {0u, 1u, 5u}) {
        util::ParallelPool pool(threads);
        for (int round = 0; round < 3; ++round) {
            std::vector<std::atomic<int>> hits(513);
            // The 512 indexes do not divide evenly by 7 (73 * 7 = 511), which leaves a short
            // remainder; slot 0 lies before the range.
            pool.parallel_for(1, 513, 7, [&](std::size_t i) { hits[i].fetch_add(1); });
            EXPECT_EQ(hits[0].load(), 0);
            for (std::size_t i = 1; i < hits.size(); ++i) ASSERT_EQ(hits[i].load(), 1) << threads << " " << i;
        }
    }
}

TEST(ParallelPool, AThrowingBodyIsReportedToTheCallerAndThePoolGoesOn) {
    for (std::size_t threads : {0u, 3u}) {
        util::ParallelPool pool(threads);
        EXPECT_THROW(pool.parallel_for(0, 64, 1,
                                       [](std::size_t i) {
                                           // Indexes 5, 21, 37 and 53 can throw, yet the caller
                                           // gets one exception.
                                           if (i % 16 == 5) throw std::runtime_error("row failed");
                                       }),
                     std::runtime_error);
        std::atomic<int> sum{0};
        pool.parallel_for(0, 10, 2, [&](std::size_t i) { sum += int(i); });
        EXPECT_EQ(sum.load(), 45);
    }
}

}  // namespace
