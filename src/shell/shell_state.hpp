#pragma once
// Everything the running shell holds. Created once at start-up and never destroyed: the
// process ends with the event loop while background threads may still run.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analytics/client.hpp"
#include "lib/app_handle.hpp"
#include "lib/ipc.hpp"
#include "shell/app_config.hpp"
#include "shell/command_gate.hpp"
#include "shell/event_bus.hpp"
#include "shell/gtk_desktop.hpp"
#include "shell/gtk_window.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_queue.hpp"
#include "updater/updater.hpp"

namespace shell {

struct ShellState {
    AppConfig config;
    std::vector<std::string> argv;       // for the process restart
    std::filesystem::path executable;    // resolved at start-up, for the restart and the updater
    util::TaskRuntime* runtime = nullptr;
    std::shared_ptr<app::AppHandle> handle;
    std::shared_ptr<ipc::StateRegistry> states;
    std::unique_ptr<ipc::Router> router;
    std::unique_ptr<CommandGate> gate;
    std::shared_ptr<EventBus> events;
    std::shared_ptr<PageQueue> queue;
    std::shared_ptr<GtkDesktop> desktop;
    std::shared_ptr<GtkAppWindow> main_window;
    std::shared_ptr<updater::Updater> updater;
    std::shared_ptr<analytics::Client> analytics;
    WebKitWebView* view = nullptr;
    // Started with the automation flag: a WebDriver session may drive the main view.
    bool automation = false;
    // The loopback server for http://velvideo.localhost (set when it runs).
    std::uint16_t proxy_port = 0;
    std::string proxy_username, proxy_password;

    bool own_origin() const;  // the main frame shows a page of the application's own assets
};

// The shell's plug-in commands, added to the gate.
void add_plugin_commands(ShellState& shell);
// The updater's commands over its updater (made from the configuration and the executable).
void add_updater_commands(ShellState& shell);
// The analytics client's commands over its client (made from the configuration).
void add_analytics_commands(ShellState& shell);
// The process restart, after the analytics client has sent what waits.
void add_process_commands(ShellState& shell);

// The web view of the main window: its context with persistent data under the application's
// data directory, the schemes, the bridge, the navigation and permission policies.
std::expected<WebKitWebView*, std::string> create_web_view(ShellState& shell, bool console_to_stdout);

// The velvideo scheme and its loopback proxy for the web context.
std::expected<void, std::string> attach_video_scheme(ShellState& shell, WebKitWebContext* context,
                                                     WebKitWebsiteDataManager* data);

}  // namespace shell
