#include "shell/gtk_window.hpp"

namespace shell {

GtkAppWindow::GtkAppWindow(std::string label, GtkWindow* window) : label_(std::move(label)), window_(window) {
    g_signal_connect(
        window, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<GtkAppWindow*>(self)->window_ = nullptr; }), this);
}

std::expected<GtkWindow*, std::string> GtkAppWindow::live() const {
    if (!window_) return std::unexpected("window " + label_ + " has been closed");
    return window_;
}

std::expected<bool, std::string> GtkAppWindow::is_focused() {
    auto w = live();
    if (!w) return std::unexpected(w.error());
    return gtk_window_is_active(*w) != FALSE;
}

std::expected<bool, std::string> GtkAppWindow::is_maximized() {
    auto w = live();
    if (!w) return std::unexpected(w.error());
    return gtk_window_is_maximized(*w) != FALSE;
}

bool GtkAppWindow::is_minimized() const {
    // A closed window counts as not minimized, unlike the queries above, which return an error.
    if (!window_) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

std::expected<void, std::string> GtkAppWindow::request(void (*act)(GtkWindow*)) {
    auto w = live();
    if (!w) return std::unexpected(w.error());
    // Success means only that the request was handed over; the window manager may apply it later
    // or not at all.
    act(*w);
    return {};
}

std::expected<void, std::string> GtkAppWindow::close() { return request(gtk_window_close); }
std::expected<void, std::string> GtkAppWindow::minimize() { return request(gtk_window_iconify); }
std::expected<void, std::string> GtkAppWindow::maximize() { return request(gtk_window_maximize); }
std::expected<void, std::string> GtkAppWindow::unmaximize() { return request(gtk_window_unmaximize); }

void GtkAppWindow::note_button_press(const GdkEventButton& event) {
    if (event.button != 1) return;
    // Root coordinates and the event's own time are kept because gtk_window_begin_move_drag
    // expects exactly these.
    press_x_ = event.x_root;
    press_y_ = event.y_root;
    press_time_ = event.time;
    pressed_ = true;
}

void GtkAppWindow::note_button_release(const GdkEventButton& event) {
    if (event.button == 1) pressed_ = false;
}

bool GtkAppWindow::primary_button_down() const {
    // Needs a live window_, which start_dragging checks first. Without a GdkWindow, seat or
    // pointer device the answer falls back to the recorded pressed_.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return pressed_;
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gdk, nullptr, &mask);
    return (mask & GDK_BUTTON1_MASK) != 0;
}

std::expected<void, std::string> GtkAppWindow::start_dragging() {
    auto w = live();
    if (!w) return std::unexpected(w.error());
    // The request comes a round trip after the press: when the button is already up again (a
    // click), a move started now would hold the window to the pointer until the next click.
    if (!pressed_ || !primary_button_down()) return std::unexpected(std::string("no pointer button is pressed"));
    gtk_window_begin_move_drag(*w, 1, static_cast<gint>(press_x_), static_cast<gint>(press_y_), press_time_);
    return {};
}

GtkWindow* create_main_window(const MainWindowSettings& s) {
    GtkWindow* win = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(win, s.title.c_str());
    gtk_window_set_default_size(win, s.width, s.height);
    GdkGeometry hints{};
    hints.min_width = s.min_width;
    hints.min_height = s.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(win, s.resizable);
    if (s.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    // An empty title bar of no height: the window keeps its client-side frame and resize edges.
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        css,
        ".velmora-titlebar { min-height: 0; padding: 0; margin: 0; border: none; background: none; box-shadow: none; }",
        -1, nullptr);
    GtkStyleContext* style = gtk_widget_get_style_context(bar);
    gtk_style_context_add_class(style, "velmora-titlebar");
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_widget_show(bar);
    gtk_window_set_titlebar(win, bar);
    return win;
}

}  // namespace shell

namespace shell {

void set_window_icons(GtkWindow* window, const AppConfig& config, const std::filesystem::path& app_folder) {
    GList* icons = nullptr;
    const WindowIcon& compiled = config.window_icon;
    if (compiled.width > 0 && compiled.rgba.size() == static_cast<size_t>(compiled.width * compiled.height * 4)) {
        GBytes* bytes = g_bytes_new_static(compiled.rgba.data(), compiled.rgba.size());
        icons = g_list_append(icons, gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, compiled.width,
                                                               compiled.height, compiled.width * 4));
        g_bytes_unref(bytes);
    }
    for (const IconFile& file : config.icons) {
        if (file.size != 64 && file.size != 128) continue;
        GdkPixbuf* picture = gdk_pixbuf_new_from_file((app_folder / file.path).c_str(), nullptr);
        if (!picture) continue;  // a build or copy without the icon set keeps the compiled-in icon
        if (gdk_pixbuf_get_width(picture) == file.size && gdk_pixbuf_get_height(picture) == file.size)
            icons = g_list_append(icons, picture);
        else g_object_unref(picture);
    }
    if (!icons) return;
    gtk_window_set_icon_list(window, icons);
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
}

}  // namespace shell
