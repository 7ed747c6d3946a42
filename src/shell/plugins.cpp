#include "shell/plugins.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <memory>

#include "shell/dialog_start.hpp"
#include "shell/save_choice.hpp"

namespace shell {

namespace {

// Accepts options nested under "options" or given directly as the arguments. The result refers
// into args, so it must not be kept beyond them.
const json& options_of(const json& args) {
    if (args.is_object() && args.contains("options") && args["options"].is_object()) return args["options"];
    return args;
}

// A value of the wrong type counts as missing: {"title": 5} yields the fallback, not "5" or an
// exception.
std::string text_or(const json& o, const char* key, const std::string& fallback = "") {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : fallback;
}

bool flag(const json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_boolean() && o[key].get<bool>();
}

// Success without a value is sent as null. Being no template, this overload is preferred for
// expected<void>, where the template below would have no value to convert.
void answer(PluginCall& c, std::expected<void, std::string> r) {
    if (r) c.respond(json(nullptr));
    else c.respond(std::unexpected(r.error()));
}

template <class T>
void answer(PluginCall& c, std::expected<T, std::string> r) {
    if (r) c.respond(json(*r));
    else c.respond(std::unexpected(r.error()));
}

void add_filters(GtkFileChooser* chooser, const json& options) {
    if (!options.contains("filters") || !options["filters"].is_array()) return;
    for (const auto& f : options["filters"]) {
        // The new filter has a floating reference that the chooser takes over when it is added, so
        // nothing is released here.
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_or(f, "name", "").c_str());
        // An extension is given without its dot: "pdf" becomes the pattern "*.pdf". Entries that
        // are not strings are skipped.
        if (f.contains("extensions") && f["extensions"].is_array())
            for (const auto& e : f["extensions"])
                if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// One file dialog request of the page, kept while its dialogs are shown.
struct ChooserRequest {
    // Not owned: the shell state must outlive every open dialog.
    ShellState* shell;
    // A copy of the call's responder, because the answer comes after the command handler has
    // returned.
    app::Responder respond;
    // Copied for the same reason, since options_of only returns a reference into the call's
    // arguments. It is read again when a save is completed or the chooser reopens.
    json options;
    bool save;
    bool multiple;
    bool directory;
};
using ChooserPtr = std::shared_ptr<ChooserRequest>;

// Connects a response handler that holds the request until the dialog is gone.
template <class Dialog, class Handler>
void on_response(Dialog* dialog, ChooserPtr request, Handler handler) {
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(handler), new ChooserPtr(std::move(request)),
        [](gpointer data, GClosure*) { delete static_cast<ChooserPtr*>(data); }, G_CONNECT_DEFAULT);
}

// Declared ahead because confirm_replace and open_chooser call each other.
void open_chooser(const ChooserPtr& request, const DialogStart& start);

// The extension was added to the typed name and that file exists: asks before replacing it; on
// "Annulla" the file dialog comes back with the completed name.
void confirm_replace(const ChooserPtr& request, const std::string& path) {
    namespace fs = std::filesystem;
    fs::path p(path);
    GtkWidget* dialog = gtk_message_dialog_new(request->shell->main_window->gtk(), GTK_DIALOG_MODAL,
                                               GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                               "Esiste già un file chiamato «%s». Sostituirlo?", p.filename().c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "Il file esiste già in «%s». Sostituendolo si sovrascriverà il suo contenuto.",
        p.parent_path().filename().c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Sostituisci file");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Annulla", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Sostituisci", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    g_object_set_data_full(G_OBJECT(dialog), "velmora-path", g_strdup(path.c_str()), g_free);
    on_response(
        GTK_DIALOG(dialog), request, +[](GtkDialog* d, gint response, gpointer data) {
            ChooserPtr req = *static_cast<ChooserPtr*>(data);
            std::string chosen = static_cast<const char*>(g_object_get_data(G_OBJECT(d), "velmora-path"));
            gtk_widget_destroy(GTK_WIDGET(d));
            if (response == GTK_RESPONSE_ACCEPT) return req->respond(json(chosen));
            open_chooser(req, dialog_start(chosen, true));
        });
    gtk_widget_show(dialog);
}

void open_chooser(const ChooserPtr& request, const DialogStart& start) {
    const json& o = request->options;
    GtkFileChooserAction action = request->save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = text_or(o, "title", request->save ? "Salva" : "Apri");
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), request->shell->main_window->gtk(), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request->multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    add_filters(chooser, o);
    if (start.folder) gtk_file_chooser_set_current_folder(chooser, start.folder->c_str());
    if (start.name) gtk_file_chooser_set_current_name(chooser, start.name->c_str());
    on_response(
        dialog, request, +[](GtkNativeDialog* d, gint response, gpointer data) {
            ChooserPtr req = *static_cast<ChooserPtr*>(data);
            json list = json::array();
            if (response == GTK_RESPONSE_ACCEPT) {
                GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                for (GSList* f = files; f; f = f->next) list.push_back(static_cast<const char*>(f->data));
                g_slist_free_full(files, g_free);
            }
            g_object_unref(d);
            if (req->multiple) return req->respond(response == GTK_RESPONSE_ACCEPT ? list : json(nullptr));
            if (list.empty()) return req->respond(json(nullptr));
            if (!req->save) return req->respond(list[0]);
            SaveChoice choice = complete_save_path(list[0].get<std::string>(), default_extension(req->options));
            if (choice.ask_replace) return confirm_replace(req, choice.path);
            req->respond(json(choice.path));
        });
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The file dialog: answers the chosen path (a list when several may be chosen), or null. A saved
// file's name gets the first filter's extension when it has none.
void file_dialog(ShellState& shell, PluginCall& c, bool save) {
    const json& o = options_of(c.args);
    auto request = std::make_shared<ChooserRequest>(
        ChooserRequest{&shell, c.respond, o, save, !save && flag(o, "multiple"), !save && flag(o, "directory")});
    open_chooser(request, dialog_start(text_or(o, "defaultPath"), save));
}

// A message dialog: answers true when it was accepted.
void message_dialog(ShellState& shell, PluginCall& c) {
    const json& o = options_of(c.args);
    std::string message = text_or(c.args, "message", text_or(o, "message"));
    std::string kind = text_or(o, "kind", "info");
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    GtkWidget* dialog =
        gtk_message_dialog_new(shell.main_window->gtk(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", message.c_str());
    std::string title = text_or(o, "title");
    if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    auto* respond = new app::Responder(c.respond);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            (*static_cast<app::Responder*>(data))(json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
            gtk_widget_destroy(GTK_WIDGET(d));
        }),
        respond, [](gpointer data, GClosure*) { delete static_cast<app::Responder*>(data); }, G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
}

// Sizes are answered in device pixels: GTK reports 800 by 600 at scale factor 2 as 1600 by 1200
// here. The outer size includes the window manager's frame and stays 0 by 0 while the widget has
// no GdkWindow. The window must not be null.
json size_of(GtkWindow* w, bool outer) {
    int width = 0, height = 0;
    if (outer) {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        if (gdk) {
            GdkRectangle r;
            gdk_window_get_frame_extents(gdk, &r);
            width = r.width;
            height = r.height;
        }
    } else {
        gtk_window_get_size(w, &width, &height);
    }
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    return {{"width", width * scale}, {"height", height * scale}};
}

}  // namespace

void add_plugin_commands(ShellState& shell) {
    CommandGate& g = *shell.gate;
    ShellState* s = &shell;
    auto window_query = [s](auto query) {
        return [s, query](PluginCall& c) { c.respond(json(query(*s->main_window))); };
    };

    // Application information.
    g.add_plugin("plugin:app|version", [s](PluginCall& c) { c.respond(json(s->config.version.text)); });
    g.add_plugin("plugin:app|name", [s](PluginCall& c) { c.respond(json(s->config.product_name)); });
    g.add_plugin("plugin:app|identifier", [s](PluginCall& c) { c.respond(json(s->config.identifier)); });
    g.add_plugin("plugin:app|shell_version", [](PluginCall& c) {
        c.respond(json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                       "." + std::to_string(webkit_get_micro_version())));
    });
    g.add_plugin("plugin:app|supports_multiple_windows", [](PluginCall& c) { c.respond(json(false)); });

    // Application events.
    g.add_plugin("plugin:event|listen", [s](PluginCall& c) {
        std::string event = text_or(c.args, "event");
        app::ChannelPtr handler =
            c.site.open_channel && c.args.contains("handler") ? c.site.open_channel(c.args["handler"]) : nullptr;
        if (event.empty() || !handler) {
            c.respond(std::unexpected(std::string("listen needs an event name and a handler channel")));
            return;
        }
        c.respond(json(s->events->listen(event, handler)));
    });
    g.add_plugin("plugin:event|unlisten", [s](PluginCall& c) {
        if (c.args.contains("eventId") && c.args["eventId"].is_number_integer() &&
            c.args["eventId"].get<std::int64_t>() >= 0)
            s->events->unlisten(text_or(c.args, "event"), c.args["eventId"].get<std::uint64_t>());
        c.respond(json(nullptr));
    });
    auto emit = [s](PluginCall& c) {
        s->events->emit(text_or(c.args, "event"), c.args.contains("payload") ? c.args["payload"] : json(nullptr));
        c.respond(json(nullptr));
    };
    g.add_plugin("plugin:event|emit", emit);
    g.add_plugin("plugin:event|emit_to", emit);

    // Window state and dragging.
    g.add_plugin("plugin:window|is_maximized", [s](PluginCall& c) { answer(c, s->main_window->is_maximized()); });
    g.add_plugin("plugin:window|is_focused", [s](PluginCall& c) { answer(c, s->main_window->is_focused()); });
    g.add_plugin("plugin:window|is_minimized", window_query([](GtkAppWindow& w) { return w.is_minimized(); }));
    g.add_plugin("plugin:window|is_visible",
                 window_query([](GtkAppWindow& w) { return w.gtk() && gtk_widget_is_visible(GTK_WIDGET(w.gtk())); }));
    g.add_plugin("plugin:window|is_fullscreen", window_query([](GtkAppWindow&) { return false; }));
    g.add_plugin("plugin:window|is_decorated", window_query([](GtkAppWindow&) { return true; }));
    for (const char* name : {"is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_enabled"})
        g.add_plugin(std::string("plugin:window|") + name, window_query([](GtkAppWindow&) { return true; }));
    g.add_plugin("plugin:window|title", [s](PluginCall& c) { c.respond(json(s->config.main_window.title)); });
    g.add_plugin("plugin:window|scale_factor", [s](PluginCall& c) {
        c.respond(json(s->main_window->gtk() ? gtk_widget_get_scale_factor(GTK_WIDGET(s->main_window->gtk())) : 1));
    });
    g.add_plugin("plugin:window|inner_size", [s](PluginCall& c) {
        if (!s->main_window->gtk()) return c.respond(std::unexpected(std::string("window main has been closed")));
        c.respond(size_of(s->main_window->gtk(), false));
    });
    g.add_plugin("plugin:window|outer_size", [s](PluginCall& c) {
        if (!s->main_window->gtk()) return c.respond(std::unexpected(std::string("window main has been closed")));
        c.respond(size_of(s->main_window->gtk(), true));
    });
    g.add_plugin("plugin:window|start_dragging", [s](PluginCall& c) { answer(c, s->main_window->start_dragging()); });
    g.add_plugin("plugin:window|internal_toggle_maximize", [s](PluginCall& c) {
        auto& w = *s->main_window;
        auto maximized = w.is_maximized();
        if (!maximized) return answer(c, std::expected<void, std::string>(std::unexpected(maximized.error())));
        answer(c, *maximized ? w.unmaximize() : w.maximize());
    });

    // Dialogs.
    g.add_plugin("plugin:dialog|open", [s](PluginCall& c) { file_dialog(*s, c, false); });
    g.add_plugin("plugin:dialog|save", [s](PluginCall& c) { file_dialog(*s, c, true); });
    g.add_plugin("plugin:dialog|message", [s](PluginCall& c) { message_dialog(*s, c); });

    // The opener, limited by its grant's scope.
    g.add_plugin("plugin:opener|open_url", [](PluginCall& c) {
        std::string url = text_or(c.args, "url");
        std::optional<std::string> with;
        if (c.args.contains("with") && c.args["with"].is_string()) with = c.args["with"].get<std::string>();
        if (auto ok = check_open_url(c.scope, url, with); !ok) return c.respond(std::unexpected(ok.error()));
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            std::string text = error->message;
            g_error_free(error);
            return c.respond(std::unexpected(text));
        }
        c.respond(json(nullptr));
    });

    add_updater_commands(shell);
    add_analytics_commands(shell);
    add_process_commands(shell);
}

}  // namespace shell
