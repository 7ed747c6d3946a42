#pragma once
// The main window's size and state changes as the application event "window-resized"
// ({width, height, maximized}), so that the page can follow maximising by any means.
#include <gtk/gtk.h>

#include <memory>

#include "shell/event_bus.hpp"

namespace shell {

inline constexpr const char* WINDOW_RESIZED = "window-resized";

void emit_window_changes(GtkWindow* window, std::shared_ptr<EventBus> events);

}  // namespace shell
