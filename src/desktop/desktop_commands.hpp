#pragma once
// The desktop and window commands: a notification while the main window is not focused,
// revealing a file in the file manager, closing, minimising and maximising the calling window,
// and the touch-device commands that do nothing here.
#include <expected>
#include <string>

#include "app/app_handle.hpp"
#include "app/router.hpp"

namespace desktop {

// Posts the notification unless the window "main" exists and has the focus; a failure to post
// is only logged ("[notification] not shown: {}").
void notify_if_unfocused(const app::AppHandle& app, const std::string& title, const std::string& body);

// Shows the file selected in the file manager, or else opens its folder. "file not found" when
// nothing can be found at the path.
std::expected<void, std::string> reveal_in_folder(app::Desktop& desktop, const std::string& path);

std::expected<void, std::string> toggle_maximize(app::Window& window);

// file:// URI of an absolute path, every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::string& absolute_path);

void add_desktop_commands(app::Router& router);

}  // namespace desktop
