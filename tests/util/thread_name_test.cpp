/*
 * Sets thread names through util::set_thread_name and reads back what the system kept: at most 15
 * characters, so "analysis-infer-0" loses its final 0.
 */
#include "util/thread_name.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>
#include <string>

namespace {

TEST(ThreadName, LongNamesAreCutToWhatLinuxKeeps) {
    struct Case {
        const char* name;
        const char* kept;
    };
    for (const Case& c : {Case{"an-decode", "an-decode"}, Case{"analysis-infer-0", "analysis-infer-"},
                          Case{"analysis-delivery", "analysis-delive"}}) {
        // A thread of its own keeps the test runner's name unchanged.
        auto named = std::async(std::launch::async, [&] {
            util::set_thread_name(c.name);
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            return std::string(buf);
        });
        EXPECT_EQ(named.get(), c.kept);
    }
}

}  // namespace
