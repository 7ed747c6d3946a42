/*
 * Runs 50 counted jobs with four thread settings, 0 among them, and expects each job to run once.
 */
#include "export/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

TEST(RunParallel, RunsEveryJobOnceEvenWhenOneThrows) {
    for (unsigned threads : {0u, 1u, 3u, 8u}) {
        std::vector<std::atomic<int>> runs(50);
        auto r = exporter::run_parallel(threads, runs.size(), [&](std::size_t i) {
            ++runs[i];
            if (i == 7) throw std::runtime_error("job failed");
        });
        // The exception from job 7 does not turn the result into an error.
        ASSERT_TRUE(r.has_value()) << r.error();
        for (std::size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i].load(), 1) << threads << " threads, job " << i;
    }
}
