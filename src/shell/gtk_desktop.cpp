#include "shell/gtk_desktop.hpp"

#include <gio/gio.h>
#include <libnotify/notify.h>

namespace shell {

GtkDesktop::GtkDesktop(std::string product_name) : product_name_(std::move(product_name)) {}

void GtkDesktop::add_window(std::shared_ptr<app::Window> window) { windows_[window->label()] = std::move(window); }

std::shared_ptr<app::Window> GtkDesktop::find_window(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::string notification_body(const std::string& body, bool server_reads_markup) {
    if (!server_reads_markup) return body;
    std::string out;
    for (char c : body) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

bool server_reads_markup() {
    GList* caps = notify_get_server_caps();
    bool markup = false;
    for (GList* c = caps; c; c = c->next)
        if (g_strcmp0(static_cast<const char*>(c->data), "body-markup") == 0) markup = true;
    g_list_free_full(caps, g_free);
    return markup;
}

std::string take_message(GError* error) {
    std::string text = error ? error->message : "unknown failure";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::expected<void, std::string> GtkDesktop::notify(const std::string& title, const std::string& body) {
    if (!notify_is_initted() && !notify_init(product_name_.c_str()))
        return std::unexpected(std::string("the notification service cannot be reached"));
    // Asked after notify_init, which the query depends on. When the server reads markup, "a & b"
    // goes out as "a &amp; b".
    std::string text = notification_body(body, server_reads_markup());
    NotifyNotification* n = notify_notification_new(title.c_str(), text.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (!shown) return std::unexpected(take_message(error));
    return {};
}

std::expected<void, std::string> GtkDesktop::show_items(const std::vector<std::string>& uris) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return std::unexpected(take_message(error));
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& u : uris) g_variant_builder_add(&items, "s", u.c_str());
    // The call consumes the floating argument variant, so only the reply is released below. It
    // waits at most 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!reply) return std::unexpected(take_message(error));
    g_variant_unref(reply);
    return {};
}

std::expected<void, std::string> GtkDesktop::spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    GError* error = nullptr;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
    if (!g_spawn_async(nullptr, args.data(), nullptr, flags, nullptr, nullptr, &pid, &error))
        return std::unexpected(take_message(error));
    g_child_watch_add(
        pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return {};
}

}  // namespace shell
