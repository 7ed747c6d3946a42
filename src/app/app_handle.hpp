#pragma once
// The application handle given to commands: directories, application events, desktop services,
// the version and the task runtime. The shell supplies the real services; tests supply fakes.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "app/app_paths.hpp"
#include "app/json.hpp"
#include "util/task_runtime.hpp"

namespace app {

// Application events to the page ("export-progress", "engine-test-progress"); thread-safe,
// delivered in the order sent, dropped silently when nobody listens.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(const std::string& event, const json& payload) = 0;
};

// A window of the application; called on the main thread. Every question and request may fail
// with the shell's text.
class Window {
public:
    virtual ~Window() = default;
    virtual std::string label() const = 0;
    virtual std::expected<bool, std::string> is_focused() = 0;
    virtual std::expected<bool, std::string> is_maximized() = 0;
    virtual std::expected<void, std::string> close() = 0;  // the same request as the window's own close control
    virtual std::expected<void, std::string> minimize() = 0;
    virtual std::expected<void, std::string> maximize() = 0;
    virtual std::expected<void, std::string> unmaximize() = 0;
};

// Desktop services; called on the main thread.
class Desktop {
public:
    virtual ~Desktop() = default;
    // The window with that label, or null.
    virtual std::shared_ptr<Window> find_window(const std::string& label) = 0;
    // Posts a desktop notification; the texts are shown literally.
    virtual std::expected<void, std::string> notify(const std::string& title, const std::string& body) = 0;
    // Asks the file manager to show these items (file:// URIs) selected.
    virtual std::expected<void, std::string> show_items(const std::vector<std::string>& uris) = 0;
    // Starts a program found on the search path with exactly these arguments, without a shell
    // and without waiting; the child is reaped when it ends.
    virtual std::expected<void, std::string> spawn(const std::vector<std::string>& argv) = 0;
};

struct AppHandle {
    AppPaths paths;
    std::shared_ptr<EventSink> events;  // may be null: events are then dropped
    std::shared_ptr<Desktop> desktop;   // may be null in headless use
    util::TaskRuntime* runtime = nullptr;
    std::string version = VELMORA_VERSION;  // the application version, "0.1.0"

    void emit(const std::string& event, const json& payload) const {
        if (events) events->emit(event, payload);
    }
};

}  // namespace app
