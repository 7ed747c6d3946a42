#pragma once
// The compiled-in application configuration, built once at start-up and read-only afterwards.
#include <string>
#include <vector>

#include "app/json.hpp"
#include "shell/assets.hpp"
#include "shell/grants.hpp"

namespace shell {

struct MainWindowSettings {
    std::string label = "main";
    std::string url = "index.html";  // the start page, an asset of the application's own origin
    int width = 1280, height = 800;
    int min_width = 1024, min_height = 680;
    bool center = true;
    bool resizable = true;
    std::string title = "Velmora";  // kept for the window list; the page draws its own title bar
};

struct UpdaterSettings {
    std::vector<std::string> endpoints;
    std::string pubkey;  // Base64 of a minisign public-key file
    json windows;
};
json to_json(const UpdaterSettings& s);

// The analytics client's service: its event API and the app key (both empty: nothing is sent).
struct AnalyticsSettings {
    std::string endpoint;
    std::string app_key;
};

struct Version {
    int major = 0, minor = 0, patch = 0;
    std::string text;  // "0.1.0"
};
// Parses "MAJOR.MINOR.PATCH"; throws std::invalid_argument otherwise.
Version parse_version(const std::string& text);

struct AppConfig {
    std::string product_name;
    Version version;
    std::string identifier;
    MainWindowSettings main_window;
    std::string csp;
    std::string website_host;  // the opener's scope and the privacy link
    std::vector<std::string> external_bins;
    UpdaterSettings updater;
    AnalyticsSettings analytics;
    GrantTable grants;
    const AssetTable* assets = nullptr;
};

inline constexpr const char* OWN_SCHEME = "velmora";
inline constexpr const char* OWN_ORIGIN = "velmora://localhost";

// True for a page of the application's own assets (a URI under OWN_ORIGIN); false for null.
bool is_own_origin(const char* uri);

// Builds the compiled-in application configuration over the given asset table.
AppConfig build_app_config(const AssetTable& assets);

}  // namespace shell
