#pragma once
// The application handle given to commands: directories, application events, desktop services
// and the task runtime. The shell supplies the real services; tests supply fakes.
#include <expected>
#include <memory>
#include <string>

#include "lib/app_paths.hpp"
#include "lib/json.hpp"
#include "util/task_runtime.hpp"

namespace app {

// Application events to the page ("export-progress", "engine-test-progress"); thread-safe,
// delivered in the order sent, dropped silently when nobody listens.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, const json& payload) = 0;
};

// Desktop services of the main window; called on the main thread.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual bool main_window_focused() = 0;
    virtual void notify(const std::string& title, const std::string& body) = 0;  // failures only logged
};

// The window whose web view made a call.
class Window {
public:
    virtual ~Window() = default;
    virtual std::expected<void, std::string> close() = 0;
    virtual std::expected<void, std::string> minimize() = 0;
    virtual std::expected<void, std::string> toggle_maximize() = 0;
};

struct AppHandle {
    AppPaths paths;
    std::shared_ptr<EventSink> events;  // may be null: events are then dropped
    std::shared_ptr<Desktop> desktop;   // may be null in headless use
    util::TaskRuntime* runtime = nullptr;

    void emit(const std::string& event, const json& payload) const {
        if (events) events->emit(event, payload);
    }
};

}  // namespace app
