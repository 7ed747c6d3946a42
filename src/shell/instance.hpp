#pragma once
// The application's identity in the desktop session: the GLib application com.velmora.app. A
// unique one owns that name on the session bus, so that a second start hands over to it (its
// main window comes to the front) and ends; a second start on the same data folder that the bus
// cannot tell about (no session bus, or a non-unique start) meets the data folder's lock instead.
#include <gtk/gtk.h>

#include <functional>

namespace shell {

class SessionInstance {
public:
    // Registers the application, unique or not. Where another process of the session owns the
    // name, asks it to show its window and ends this process (status 0) before it has touched
    // anything. Without a session bus the application runs as a non-unique one.
    static SessionInstance claim(const char* identifier, bool unique);

    // Shows `window()` in front (deiconified, focused) whenever a later start hands over.
    void on_activate(std::function<GtkWindow*()> window);
    // Makes the window a window of the application (for the desktop's matching).
    void add_window(GtkWindow* window) const;
    // Gives the session's name up once the window has gone, so that a new start does not hand
    // over to a process that is only finishing its writes.
    void release_name() const;

    bool unique() const { return unique_; }

private:
    GtkApplication* app_ = nullptr;
    bool unique_ = false;
};

// Brings a window to the front, deiconified and focused, with a timestamp that the window
// manager's focus-stealing prevention accepts.
void bring_to_front(GtkWindow* window);

}  // namespace shell
