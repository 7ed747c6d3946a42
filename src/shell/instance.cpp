#include "shell/instance.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>

#include "util/log.hpp"

namespace shell {

SessionInstance SessionInstance::claim(const char* identifier, bool unique) {
    SessionInstance instance;
    instance.unique_ = unique;
    instance.app_ = gtk_application_new(identifier, unique ? G_APPLICATION_DEFAULT_FLAGS : G_APPLICATION_NON_UNIQUE);
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(instance.app_), nullptr, &error)) {
        util::log::warn("shell", std::string("[shell] the application is not registered on the session bus: ") +
                                     (error ? error->message : "unknown error"));
        g_clear_error(&error);
        instance.unique_ = false;
        return instance;
    }
    if (g_application_get_is_remote(G_APPLICATION(instance.app_))) {
        g_application_activate(G_APPLICATION(instance.app_));
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(instance.app_)))
            g_dbus_connection_flush_sync(bus, nullptr, nullptr);
        std::fflush(nullptr);
        std::_Exit(0);
    }
    if (!g_application_get_dbus_connection(G_APPLICATION(instance.app_))) instance.unique_ = false;
    return instance;
}

void SessionInstance::on_activate(std::function<GtkWindow*()> window) {
    auto* held = new std::function<GtkWindow*()>(std::move(window));  // lives as long as the process
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         if (GtkWindow* w = (*static_cast<std::function<GtkWindow*()>*>(data))()) bring_to_front(w);
                     }),
                     held);
}

void SessionInstance::add_window(GtkWindow* window) const { gtk_application_add_window(app_, window); }

void SessionInstance::release_name() const {
    if (!unique_) return;
    GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
    if (!bus) return;
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", g_application_get_application_id(G_APPLICATION(app_))), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (answer) g_variant_unref(answer);
}

void bring_to_front(GtkWindow* window) {
    gtk_window_deiconify(window);
    guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // The hand-over carries no user event of this display: the server's time now is later than
    // anything the user did before starting the application again.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
#endif
    gtk_window_present_with_time(window, time);
}

}  // namespace shell
