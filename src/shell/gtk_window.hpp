#pragma once
// The GTK window behind app::Window, and the main window's creation from its settings.
#include <gtk/gtk.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/app_handle.hpp"
#include "shell/app_config.hpp"

namespace shell {

class GtkAppWindow : public app::Window {
public:
    GtkAppWindow(std::string label, GtkWindow* window);

    std::string label() const override { return label_; }
    std::expected<bool, std::string> is_focused() override;
    std::expected<bool, std::string> is_maximized() override;
    std::expected<void, std::string> close() override;
    std::expected<void, std::string> minimize() override;
    std::expected<void, std::string> maximize() override;
    std::expected<void, std::string> unmaximize() override;

    GtkWindow* gtk() const { return window_; }
    bool is_minimized() const;
    // Moves the window with the pointer, from the last primary-button press in the web view,
    // while that button is still down.
    std::expected<void, std::string> start_dragging();
    void note_button_press(const GdkEventButton& event);
    void note_button_release(const GdkEventButton& event);

private:
    std::expected<GtkWindow*, std::string> live() const;
    bool primary_button_down() const;
    // Hands the request to the window while it is open.
    std::expected<void, std::string> request(void (*act)(GtkWindow*));

    std::string label_;
    GtkWindow* window_;  // null once destroyed
    double press_x_ = 0, press_y_ = 0;
    std::uint32_t press_time_ = GDK_CURRENT_TIME;
    bool pressed_ = false;
};

// A top-level window of the settings: default and minimum size, centred, client-side
// decorations with an empty title bar (the page draws its own), resize edges kept.
GtkWindow* create_main_window(const MainWindowSettings& settings);

// The window's icons, also the default of the application's other windows (its dialogs): the
// compiled-in 32 px icon, then the icon set's 64 and 128 px pictures where the application
// folder holds them (for task switchers and large displays).
void set_window_icons(GtkWindow* window, const AppConfig& config, const std::filesystem::path& app_folder);

}  // namespace shell
