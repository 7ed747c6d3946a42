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

// Closing the window first lets the page run its page-hide and unload handlers (the editor
// writes its last edit then); the view's "close" then ends the window. A page that has not
// closed within two seconds, or a second close, ends it at once.
void close_through_page(GtkWindow* window, WebKitWebView* view);

}  // namespace shell
