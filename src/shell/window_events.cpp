/*
 * Turns two GTK window signals into one stream of resize events without repeats. Both handlers go
 * through report, which compares the window with the last values sent, kept in a Watch they share,
 * and emits when something differs.
 */
#include "shell/window_events.hpp"

namespace shell {

namespace {

// Width and height start at -1, so the first signal always differs and is sent.
struct Watch {
    std::shared_ptr<EventBus> events;
    int width = -1, height = -1;
    bool maximized = false;
};

void report(GtkWindow* window, Watch& w, bool maximized) {
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    if (width == w.width && height == w.height && maximized == w.maximized) return;
    w.width = width;
    w.height = height;
    w.maximized = maximized;
    w.events->emit(WINDOW_RESIZED, json{{"width", width}, {"height", height}, {"maximized", maximized}});
}

}  // namespace

void emit_window_changes(GtkWindow* window, std::shared_ptr<EventBus> events) {
    auto* watch = new Watch{std::move(events)};
    // This connection owns the Watch and deletes it with its closure; the configure-event one
    // below merely borrows it.
    g_signal_connect_data(
        window, "window-state-event",
        G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState* e, gpointer data) -> gboolean {
            report(GTK_WINDOW(widget), *static_cast<Watch*>(data), e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED);
            // FALSE lets GTK go on handling the event.
            return FALSE;
        }),
        watch, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, G_CONNECT_DEFAULT);
    g_signal_connect(window, "configure-event",
                     G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) -> gboolean {
                         auto* w = static_cast<Watch*>(data);
                         report(GTK_WINDOW(widget), *w, gtk_window_is_maximized(GTK_WINDOW(widget)));
                         return FALSE;
                     }),
                     watch);
}

}  // namespace shell
