#pragma once
// The web view of the main window.
#include <webkit2/webkit2.h>

#include <expected>
#include <string>

#include "shell/shell_state.hpp"

namespace shell {

// Its context with persistent data under the application's data directory, the schemes, the
// bridge, the navigation and permission policies.
std::expected<WebKitWebView*, std::string> create_web_view(ShellState& shell, bool console_to_stdout);

}  // namespace shell
