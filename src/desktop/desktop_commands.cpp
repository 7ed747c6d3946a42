/*
 * Implements the desktop commands: notifications, showing a file in its folder and window control.
 * The helpers work on the Desktop and Window interfaces and return an error text on failure;
 * add_desktop_commands wraps them in command bodies that decode arguments and turn success into
 * JSON null. All are registered with Runs::Main because those interfaces must be called on the
 * main thread.
 */
#include "desktop/desktop_commands.hpp"

#include <filesystem>
#include <system_error>

#include "util/log.hpp"

namespace desktop {

namespace fs = std::filesystem;

// Failures are logged and not returned, so the command answers null even when nothing was shown.
// If there is no "main" window, the notification is posted.
void notify_if_unfocused(const app::AppHandle& app, const std::string& title, const std::string& body) {
    if (!app.desktop) {
        util::log::warn("app_lib::desktop", "[notification] not shown: no desktop session");
        return;
    }
    if (auto window = app.desktop->find_window("main")) {
        auto focused = window->is_focused();
        if (focused && *focused) return;  // a failed question counts as not focused
    }
    auto posted = app.desktop->notify(title, body);
    if (!posted) util::log::warn("app_lib::desktop", "[notification] not shown: " + posted.error());
}

std::string file_uri(const std::string& absolute_path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes above 127 and can index hex.
    for (unsigned char c : absolute_path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::expected<void, std::string> reveal_in_folder(app::Desktop& desktop, const std::string& path) {
    std::error_code ec;
    // System calls stop at a NUL byte and would check a shorter path than the one given.
    if (path.empty() || path.find('\0') != std::string::npos) return std::unexpected(std::string("file not found"));
    auto st = fs::status(path, ec);
    if (ec || !fs::exists(st)) return std::unexpected(std::string("file not found"));
    fs::path target = fs::canonical(path, ec);  // absolute, so it can never read as an option
    if (ec) return std::unexpected(std::string("file not found"));
    // Symbolic links are resolved by now, so the link's target is what gets selected. If the file
    // manager refuses, its error is dropped and the folder is opened instead: /home/u/out.mp4
    // opens /home/u, and the result of that start is returned.
    if (desktop.show_items({file_uri(target.string())})) return {};
    fs::path folder = target.has_parent_path() ? target.parent_path() : target;
    return desktop.spawn({"xdg-open", folder.string()});
}

std::expected<void, std::string> toggle_maximize(app::Window& window) {
    auto maximized = window.is_maximized();
    // If the state is unknown, neither request is made and the error is passed on.
    if (!maximized) return std::unexpected(maximized.error());
    return *maximized ? window.unmaximize() : window.maximize();
}

namespace {

app::Answer done(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(r.error());
    return nullptr;
}

}  // namespace

void add_desktop_commands(app::Router& router) {
    using app::Args;
    using app::Runs;
    router.add({"notify_if_unfocused", Runs::Main, [](Args& a) -> app::Answer {
                    const app::AppHandle& app = a.app();
                    auto title = a.text("title");
                    auto body = a.text("body");
                    notify_if_unfocused(app, title, body);
                    return nullptr;
                }});
    router.add({"reveal_in_folder", Runs::Main, [](Args& a) -> app::Answer {
                    auto path = a.text("path");
                    // Checked after decoding, so a missing path is reported first, even without a
                    // desktop.
                    if (!a.app().desktop) return std::unexpected(std::string("no desktop session"));
                    return done(reveal_in_folder(*a.app().desktop, path));
                }});
    // window() throws when the caller has no window, and the router turns that into the rejection
    // text.
    router.add({"close_window", Runs::Main, [](Args& a) -> app::Answer { return done(a.window().close()); }});
    router.add({"minimize_window", Runs::Main, [](Args& a) -> app::Answer { return done(a.window().minimize()); }});
    router.add({"toggle_maximize_window", Runs::Main,
                [](Args& a) -> app::Answer { return done(toggle_maximize(a.window())); }});
    router.add({"haptic_prepare", Runs::Main, [](Args& a) -> app::Answer {
                    (void)a.app();
                    return nullptr;
                }});
    router.add({"haptic_tick", Runs::Main, [](Args& a) -> app::Answer {
                    (void)a.app();
                    return nullptr;
                }});
    router.add({"set_landscape_lock", Runs::Main, [](Args& a) -> app::Answer {
                    (void)a.app();
                    // Decoded for the check alone: a missing or non-boolean value rejects the
                    // call.
                    a.boolean("locked");
                    return nullptr;
                }});
}

}  // namespace desktop
