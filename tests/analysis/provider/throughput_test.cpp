/*
 * Exercises throughput with scripted sessions, a scripted clock and, in the last test, a scripted
 * thread starter, so that no result depends on real time or a real model. The sessions count their
 * calls in an atomic shared by the whole test, since they run on separate threads. From that count
 * and the returned value the tests check the rate, which session's error is reported, and what
 * happens when a thread cannot be created.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>

#include "analysis/provider/throughput.hpp"

namespace {

using namespace analysis::provider;

// A clock that reads 0 s, then 1 s: every measurement takes exactly one second.
Clock one_second_clock() {
    // The count is held by shared_ptr so that copies of the clock go on counting together. The
    // postfix increment yields 0 on the first call, giving 0 s, and a non-zero value on later
    // calls, giving 1 s.
    auto calls = std::make_shared<int>(0);
    return [calls] { return std::chrono::steady_clock::time_point(std::chrono::seconds((*calls)++ ? 1 : 0)); };
}

// Counts the call before it fails, and a throw takes precedence over an error. The counter is
// captured by reference and must outlive the session.
BenchSession session(std::atomic<int>& runs, std::optional<std::string> error = std::nullopt, bool throws = false) {
    return [&runs, error, throws](std::span<const float>) -> std::expected<RawOutputs, std::string> {
        ++runs;
        if (throws) throw std::runtime_error("boom");
        if (error) return std::unexpected(*error);
        return RawOutputs{{0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}, 2};
    };
}

TEST(Throughput, CountsTenInferencesPerSession) {
    const std::vector<float> frame(4);
    for (std::size_t k = 1; k <= 3; ++k) {
        std::atomic<int> runs{0};
        std::vector<BenchSession> sessions;
        for (std::size_t j = 0; j < k; ++j) sessions.push_back(session(runs));
        auto tp = throughput(sessions, frame, one_second_clock());
        ASSERT_TRUE(tp) << tp.error();
        // With one second on the clock the rate equals the number of inferences: three sessions of
        // ten runs give 30 per second.
        EXPECT_DOUBLE_EQ(*tp, 10.0 * k);
        EXPECT_EQ(runs.load(), int(10 * k));
    }
}

TEST(Throughput, TheFirstFailingSessionInOrderDecides) {
    const std::vector<float> frame(4);
    struct Case {
        const char* name;
        std::vector<std::pair<std::optional<std::string>, bool>> sessions;  // (error, throws)
        std::string error;
    };
    // The third session fails as well in the first two cases, yet the second is reported: position
    // in the list decides, not which thread fails first. A throw is reported under a fixed text,
    // without its own message.
    const Case cases[] = {
        {"errors", {{std::nullopt, false}, {"second", false}, {"third", false}}, "second"},
        {"a throw", {{std::nullopt, false}, {std::nullopt, true}, {"third", false}}, "benchmark thread panicked"},
        {"a throw after an error", {{"first", false}, {std::nullopt, true}}, "first"},
    };
    for (const auto& c : cases) {
        std::atomic<int> runs{0};
        std::vector<BenchSession> sessions;
        for (const auto& [error, throws] : c.sessions) sessions.push_back(session(runs, error, throws));
        auto tp = throughput(sessions, frame, one_second_clock());
        ASSERT_FALSE(tp) << c.name;
        EXPECT_EQ(tp.error(), c.error) << c.name;
    }
}

TEST(Throughput, AThreadThatCannotStartFailsWithoutLeavingTheOthersWaiting) {
    const std::vector<float> frame(4);
    std::atomic<int> runs{0};
    std::vector<BenchSession> sessions;
    for (int j = 0; j < 3; ++j) sessions.push_back(session(runs));
    int started = 0;
    ThreadStarter refuse_second = [&](std::function<void()> body) {
        // The first call sees 0 and starts a real thread; the second sees 1 and throws, as
        // std::thread does when the system has no thread to give.
        if (started++ == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
    };
    auto tp = throughput(sessions, frame, one_second_clock(), refuse_second);
    ASSERT_FALSE(tp);
    EXPECT_TRUE(tp.error().starts_with("failed to start benchmark thread: ")) << tp.error();
    EXPECT_EQ(runs.load(), 0);  // the started thread gave up instead of measuring
}

}  // namespace
