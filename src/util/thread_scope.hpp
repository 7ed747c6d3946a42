#pragma once
// Threads that belong to a scope: each is named, runs its body inside a catch-all, and is joined
// when the scope is joined or destroyed. Objects the threads wait on (channel ends) must be
// declared after the scope, so they are destroyed before it joins.
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/thread_name.hpp"

namespace util {

class ThreadScope {
public:
    ThreadScope() = default;
    ThreadScope(const ThreadScope&) = delete;
    ThreadScope& operator=(const ThreadScope&) = delete;
    ~ThreadScope() { join_all(); }

    // Starts a thread; throws std::system_error when the system cannot create it (the body is
    // then never run).
    template <class Body>
    void spawn(std::string name, Body body) {
        threads_.emplace_back([name = std::move(name), body = std::move(body)]() mutable {
            set_thread_name(name);
            try {
                body();
            } catch (...) {}
        });
    }

    void join_all() {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
};

}  // namespace util
