#pragma once
// An application handle for headless tests: directories in a temporary folder, a threaded task
// runtime, recording event sink, desktop and window fakes, and a router with the real store.
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lib/app_handle.hpp"
#include "lib/db.hpp"
#include "lib/ipc.hpp"
#include "lib/startup.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

struct RecordedEvent {
    std::string name;
    json payload;
};

class RecordingEvents : public app::EventSink {
public:
    void emit(const std::string& event, const json& payload) override {
        std::lock_guard<std::mutex> lock(mu);
        events.push_back({event, payload});
    }
    std::vector<RecordedEvent> snapshot() {
        std::lock_guard<std::mutex> lock(mu);
        return events;
    }
    std::mutex mu;
    std::vector<RecordedEvent> events;
};

class FakeDesktop : public app::Desktop {
public:
    bool main_window_focused() override { return focused; }
    void notify(const std::string& title, const std::string& body) override { notes.push_back({title, body}); }
    bool focused = true;
    std::vector<std::pair<std::string, std::string>> notes;
};

class FakeWindow : public app::Window {
public:
    std::expected<void, std::string> close() override { calls.push_back("close"); return {}; }
    std::expected<void, std::string> minimize() override { calls.push_back("minimize"); return {}; }
    std::expected<void, std::string> toggle_maximize() override { calls.push_back("toggle_maximize"); return {}; }
    std::vector<std::string> calls;
};

// A channel that records what is sent on it.
class RecordingChannel : public ipc::Channel {
public:
    void send(const json& message) override {
        std::lock_guard<std::mutex> lock(mu);
        messages.push_back(message);
        cv.notify_all();
    }
    std::vector<json> snapshot() {
        std::lock_guard<std::mutex> lock(mu);
        return messages;
    }
    // Waits until a message satisfies pred (or the timeout passes); true when one did.
    template <class Pred>
    bool wait_for(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, timeout, [&] {
            for (const auto& m : messages)
                if (pred(m)) return true;
            return false;
        });
    }
    std::mutex mu;
    std::condition_variable cv;
    std::vector<json> messages;
};

struct FakeApp {
    TempDir dir;
    std::shared_ptr<RecordingEvents> events = std::make_shared<RecordingEvents>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::unique_ptr<util::ThreadedRuntime> runtime = std::make_unique<util::ThreadedRuntime>();
    std::shared_ptr<app::AppHandle> handle;
    std::shared_ptr<ipc::StateRegistry> states = std::make_shared<ipc::StateRegistry>();

    explicit FakeApp(bool with_db = true) {
        handle = std::make_shared<app::AppHandle>();
        handle->paths = {dir / "data", dir / "cache", std::filesystem::path(VELMORA_SOURCE_DIR)};
        handle->events = events;
        handle->desktop = desktop;
        handle->runtime = runtime.get();
        if (with_db) {
            auto db = app::setup_database(handle->paths);
            if (!db) throw std::runtime_error(db.error());
            states->manage<store::DbState>(*db);
        }
    }
    ~FakeApp() { runtime.reset(); }  // finish tasks before the directories go

    store::DbState& db() { return *states->get<store::DbState>(); }
};

// Calls a command through a router and waits for its one answer.
inline ipc::Answer call(const ipc::Router& router, const std::string& name, json args = json::object(),
                        ipc::CallSite site = {}) {
    auto promise = std::make_shared<std::promise<ipc::Answer>>();
    auto future = promise->get_future();
    bool taken = router.dispatch(name, std::move(args), std::move(site),
                                 [promise](ipc::Answer a) { promise->set_value(std::move(a)); });
    if (!taken) return std::unexpected(ipc::not_found(name));
    return future.get();
}

}  // namespace testing_support
