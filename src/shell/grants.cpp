/*
 * Decides which plug-in commands a page may call and which addresses it may open. A fixed list is
 * expanded into grants for the main window, and a command without a grant is refused. A grant may
 * carry a scope number, which the table turns into the allow and deny patterns that check_open_url
 * tests.
 */
#include "shell/grants.hpp"

#include <sstream>

namespace shell {

std::string not_allowed(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

// Matches the whole text, with '?' for one character and '*' for a run. Only the last '*' is
// remembered: star is its place in the pattern, mark the text position where its run ends. For
// "a*c" on "abcc" the run grows from nothing to "b", then to "bc" when the first 'c' leaves text
// over.
bool glob_match(std::string_view pattern, std::string_view text) {
    size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            p++;
            t++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') p++;
    return p == pattern.size();
}

GrantTable::GrantTable(std::vector<CommandGrant> grants, std::map<int, Scope> scopes)
    : grants_(std::move(grants)), scopes_(std::move(scopes)) {}

const CommandGrant* GrantTable::allowed(const std::string& command, const std::string& window_label,
                                        bool own_origin) const {
    // Pages of another origin get nothing, whatever their window.
    if (!own_origin) return nullptr;
    // The first matching grant wins; the pointer returned must not outlive the table.
    for (const auto& g : grants_) {
        if (g.command != command) continue;
        for (const auto& w : g.windows)
            if (glob_match(w, window_label)) return &g;
    }
    return nullptr;
}

const Scope* GrantTable::scope(int number) const {
    auto it = scopes_.find(number);
    return it == scopes_.end() ? nullptr : &it->second;
}

namespace {

// The names are split at white space and adjacent literals join directly, so each continued line
// has to keep its trailing space, or two commands merge into one.
const char* const GRANTED[][2] = {
    {"app",
     "version name identifier bundle_type register_listener remove_listener supports_multiple_windows "
     "shell_version"},
    {"event", "listen unlisten emit emit_to"},
    {"path", "resolve_directory resolve normalize join dirname extname basename is_absolute"},
    {"image", "new from_bytes from_path rgba size"},
    {"resources", "close"},
    {"menu",
     "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
     "set_as_window_menu text set_text is_enabled set_enabled set_accelerator set_as_windows_menu_for_nsapp "
     "set_as_help_menu_for_nsapp is_checked set_checked set_icon"},
    {"tray",
     "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible set_temp_dir_path "
     "set_icon_as_template set_icon_with_as_template set_show_menu_on_left_click"},
    {"webview", "get_all_webviews webview_position webview_size internal_toggle_devtools"},
    {"window",
     "get_all_windows scale_factor inner_position outer_position inner_size outer_size is_fullscreen "
     "is_minimized is_maximized is_focused is_decorated is_resizable is_maximizable is_minimizable "
     "is_closable is_visible is_enabled title current_monitor primary_monitor monitor_from_point "
     "available_monitors cursor_position theme is_always_on_top activity_name scene_identifier "
     "internal_toggle_maximize start_dragging"},
    {"dialog", "message open save"},
    {"updater", "check download install download_and_install"},
    {"process", "restart"},
    {"aptabase", "track_event clear_queue"},
};

}  // namespace

GrantTable application_grants(const std::string& website_host) {
    std::vector<CommandGrant> grants;
    for (const auto& [plugin, commands] : GRANTED) {
        std::istringstream words(commands);
        std::string c;
        while (words >> c) grants.push_back({"plugin:" + std::string(plugin) + "|" + c, {"main"}, std::nullopt});
    }
    grants.push_back({"plugin:opener|open_url", {"main"}, 1});
    std::map<int, Scope> scopes;
    // The key 1 is the number in the opener's grant above. The slash after the host ends it, so a
    // longer host name that merely begins with it does not match.
    scopes[1] = Scope{{ScopeEntry{"https://" + website_host + "/*"}}, {}};
    return GrantTable(std::move(grants), std::move(scopes));
}

std::expected<void, std::string> check_open_url(const Scope* scope, const std::string& url,
                                                const std::optional<std::string>& with) {
    bool ok = scope != nullptr && !with;
    if (ok) {
        ok = false;
        for (const auto& e : scope->allow) ok = ok || glob_match(e.url, url);
        // Deny patterns run last, so a match there overrides an allow. An empty allow list, a null
        // scope or a value in with also refuses.
        for (const auto& e : scope->deny) ok = ok && !glob_match(e.url, url);
    }
    if (ok) return {};
    return std::unexpected("Not allowed to open url " + url + (with ? " with " + *with : std::string()));
}

}  // namespace shell
