#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "shell/main_thread.hpp"

using shell::on_main_thread;

namespace {

// Serves the default main context until the condition holds.
template <class Done>
void serve_until(Done done) {
    while (!done()) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

// No loop is running here, as before the GTK loop starts or after it has ended: a task from
// another thread must still wait for the main thread.
TEST(OnMainThread, TasksFromOtherThreadsRunOnTheMainThreadInTheirOrder) {
    const auto main = std::this_thread::get_id();
    std::vector<std::thread::id> ran_on;
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 3; i++)
            on_main_thread([&, i] {
                ran_on.push_back(std::this_thread::get_id());
                order.push_back(i);
            });
    });
    worker.join();
    EXPECT_TRUE(order.empty());
    serve_until([&] { return order.size() == 3; });
    EXPECT_EQ(order, std::vector<int>({0, 1, 2}));
    for (auto id : ran_on) EXPECT_EQ(id, main);
}

TEST(OnMainThread, RunsAtOnceOnTheMainThreadAndSurvivesAFailingTask) {
    bool ran = false;
    on_main_thread([] { throw std::runtime_error("task failed"); });
    on_main_thread([&] { ran = true; });
    EXPECT_TRUE(ran);
}
