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
#include "app/app_handle.hpp"
#include "app/router.hpp"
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
    std::vector<std::string> argv;     // for the process restart
    std::filesystem::path executable;  // resolved at start-up, for the restart and the updater
    util::TaskRuntime* runtime = nullptr;
    std::shared_ptr<app::AppHandle> handle;
    std::shared_ptr<app::StateRegistry> states;
    std::unique_ptr<app::Router> router;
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

}  // namespace shell
