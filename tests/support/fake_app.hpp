/*
 * Gives tests an application whose outward effects end up in plain vectors they can inspect.
 * FakeApp wires the fakes, the temporary paths and the task runtime into one handle and, unless
 * told otherwise, registers a database in the state registry. A test builds a router over that
 * handle and registry, and call() turns the router's callback into a blocking answer. Events and
 * channel messages are guarded by a mutex, so tasks on other threads can report while the test
 * looks. The runtime has to end before the objects its tasks use.
 */
#pragma once
// An application handle for headless tests: directories in a temporary folder, a threaded task
// runtime, recording event sink, desktop and window fakes, and a router with the real store.
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/router.hpp"
#include "store/db.hpp"
#include "store/setup_hook.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

struct RecordedEvent {
    std::string name;
    json payload;
};

// Keeps events in the order emit() gets the lock. While tasks may still run, read them through
// snapshot(), which copies under the lock, and not through the public vector.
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

// A window whose answers the test sets; it records the requests it gets.
class FakeWindow : public app::Window {
public:
    explicit FakeWindow(std::string label = "main") : label_(std::move(label)) {}
    std::string label() const override { return label_; }
    std::expected<bool, std::string> is_focused() override { return focused; }
    std::expected<bool, std::string> is_maximized() override { return maximized; }
    std::expected<void, std::string> close() override { return request("close"); }
    std::expected<void, std::string> minimize() override { return request("minimize"); }
    std::expected<void, std::string> maximize() override {
        auto r = request("maximize");
        // Only a successful request changes the state, so with fail_requests set is_maximized()
        // keeps its earlier answer.
        if (r) maximized = true;
        return r;
    }
    std::expected<void, std::string> unmaximize() override {
        auto r = request("unmaximize");
        if (r) maximized = false;
        return r;
    }

    // Assign a std::unexpected here to make the query itself fail.
    std::expected<bool, std::string> focused = true;
    std::expected<bool, std::string> maximized = false;
    std::optional<std::string> fail_requests;  // every request fails with this text
    std::vector<std::string> calls;

private:
    std::expected<void, std::string> request(const std::string& name) {
        // Recorded before the failure check, so calls also lists requests that were refused. The
        // focus and maximized queries leave no entry.
        calls.push_back(name);
        if (fail_requests) return std::unexpected(*fail_requests);
        return {};
    }
    std::string label_;
};

// Desktop services that record what they are asked to do.
class FakeDesktop : public app::Desktop {
public:
    // The first window with the label wins; null means there is none, which a test gets by
    // emptying windows.
    std::shared_ptr<app::Window> find_window(const std::string& label) override {
        for (auto& w : windows)
            if (w->label() == label) return w;
        return nullptr;
    }
    std::expected<void, std::string> notify(const std::string& title, const std::string& body) override {
        notes.push_back({title, body});
        if (notify_error) return std::unexpected(*notify_error);
        return {};
    }
    std::expected<void, std::string> show_items(const std::vector<std::string>& uris) override {
        shown.push_back(uris);
        if (show_error) return std::unexpected(*show_error);
        return {};
    }
    // Starts no process; the argument list is only stored, even when spawn_error makes the call
    // fail.
    std::expected<void, std::string> spawn(const std::vector<std::string>& argv) override {
        spawned.push_back(argv);
        if (spawn_error) return std::unexpected(*spawn_error);
        return {};
    }

    // Held as FakeWindow pointers so that a test can set answers on the same object find_window()
    // hands out.
    std::vector<std::shared_ptr<FakeWindow>> windows{std::make_shared<FakeWindow>("main")};
    // Empty means the call succeeds; each text fails only its own service.
    std::optional<std::string> notify_error, show_error, spawn_error;
    std::vector<std::pair<std::string, std::string>> notes;
    std::vector<std::vector<std::string>> shown;
    std::vector<std::vector<std::string>> spawned;
};

// A channel that records what is sent on it.
class RecordingChannel : public app::Channel {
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
        // The condition is tested before the first wait, so a message sent earlier counts. Every
        // wake-up scans the whole list again. pred runs with mu held and must not call send() or
        // snapshot() on this channel, as the mutex is not recursive.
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
    // A unique_ptr so that an owner can end the tasks early, as a fixture with its own router
    // must; the later reset in ~FakeApp then does nothing.
    std::unique_ptr<util::ThreadedRuntime> runtime = std::make_unique<util::ThreadedRuntime>();
    std::shared_ptr<app::AppHandle> handle;
    std::shared_ptr<app::StateRegistry> states = std::make_shared<app::StateRegistry>();

    // With with_db false no database is registered, so db() must not be used.
    explicit FakeApp(bool with_db = true) {
        handle = std::make_shared<app::AppHandle>();
        // Data and cache lie in the temporary folder, but the third path is the real source tree.
        handle->paths = {dir / "data", dir / "cache", std::filesystem::path(VELMORA_SOURCE_DIR)};
        handle->events = events;
        handle->desktop = desktop;
        // The handle gets a bare pointer and does not own the runtime.
        handle->runtime = runtime.get();
        if (with_db) {
            auto db = store::setup_database(handle->paths);
            if (!db) throw std::runtime_error(db.error());
            states->manage<store::DbState>(*db);
        }
    }
    // Without the reset, reverse member order would destroy states before the runtime and release
    // this object's hold on the handle too early.
    ~FakeApp() { runtime.reset(); }  // finish tasks before the directories go

    store::DbState& db() { return *states->get<store::DbState>(); }
};

// Calls a command through a router and waits for its one answer.
inline app::Answer call(const app::Router& router, const std::string& name, json args = json::object(),
                        app::CallSite site = {}) {
    // Shared because a promise cannot be copied, while the callback may outlive this frame. It
    // takes one answer; a second set_value would throw.
    auto promise = std::make_shared<std::promise<app::Answer>>();
    auto future = promise->get_future();
    bool taken = router.dispatch(name, std::move(args), std::move(site),
                                 [promise](app::Answer a) { promise->set_value(std::move(a)); });
    // Must return here: the local promise stays alive, so get() on a command nobody took would
    // wait forever.
    if (!taken) return std::unexpected(app::not_found(name));
    return future.get();
}

}  // namespace testing_support
