#pragma once
// The application runner: assembles the shell, builds the compiled-in configuration on its own
// thread, opens the main window, runs the setup hook and serves the event loop. Never returns.
#include <functional>

#include "app/app_handle.hpp"
#include "app/router.hpp"
#include "shell/assets.hpp"

namespace shell {

struct Launch {
    const AssetTable* assets = nullptr;
    // Commands added after the application's own (used by test executables).
    std::function<void(app::Router&)> extra_commands;
    bool console_to_stdout = false;  // the page's console messages go to standard output
};

// The command-line flag that lets a WebDriver session (WebKitWebDriver) drive the main view;
// a normal start never allows automation.
inline constexpr const char* AUTOMATION_FLAG = "--automation";

[[noreturn]] void run_application(int argc, char** argv, const Launch& launch);

}  // namespace shell
