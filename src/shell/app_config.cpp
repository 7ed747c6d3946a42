/*
 * Assembles the application's configuration from constants, build settings and the caller's asset
 * table, which it refers to without copying. The version text goes through the strict parser here,
 * so a malformed one throws and no configuration is made. Separate helpers turn the updater
 * settings into JSON and recognise the application's own pages.
 */
#include "shell/app_config.hpp"

#include <charconv>
#include <stdexcept>

#include "app/app_paths.hpp"
#include "build_settings.hpp"

namespace shell {

json to_json(const UpdaterSettings& s) {
    json j = json::object();
    j["endpoints"] = s.endpoints;
    j["pubkey"] = s.pubkey;
    j["windows"] = s.windows;
    return j;
}

Version parse_version(const std::string& text) {
    Version v;
    v.text = text;
    int* parts[] = {&v.major, &v.minor, &v.patch};
    const char* p = text.data();
    const char* end = text.data() + text.size();
    for (int i = 0; i < 3; i++) {
        // from_chars reports overflow through ec but accepts a minus sign, hence the extra test
        // for negatives. "1.2" fails at the missing second dot, and "1.2.3-x" fails after the loop
        // because text remains.
        auto [next, ec] = std::from_chars(p, end, *parts[i]);
        if (ec != std::errc() || next == p || *parts[i] < 0) throw std::invalid_argument("invalid version " + text);
        p = next;
        if (i < 2) {
            if (p == end || *p != '.') throw std::invalid_argument("invalid version " + text);
            p++;
        }
    }
    if (p != end) throw std::invalid_argument("invalid version " + text);
    return v;
}

// The added slash keeps out a host that merely begins with the same letters, such as "localhostx";
// the bare origin without a slash is refused too.
bool is_own_origin(const char* uri) { return uri && std::string_view(uri).starts_with(std::string(OWN_ORIGIN) + "/"); }

AppConfig build_app_config(const AssetTable& assets) {
    AppConfig c;
    c.product_name = "Velmora";
    c.version = parse_version(VELMORA_VERSION);
    c.identifier = app::IDENTIFIER;
    c.csp =
        "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
        "img-src 'self' data: blob: velvideo: http://velvideo.localhost; "
        "media-src 'self' blob: velvideo: http://velvideo.localhost; "
        "connect-src 'self' ipc: http://ipc.localhost ws://localhost:* velvideo: http://velvideo.localhost; "
        "font-src 'self' data:";
    c.website_host = "velmora.app";
    c.external_bins = {"binaries/ffmpeg", "binaries/ffprobe"};
    c.window_icon = compiled_window_icon();
    const std::string theme = "share/icons/hicolor/";
    const std::string name = std::string(app::IDENTIFIER);
    for (int size : {32, 64, 128, 256, 512}) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        c.icons.push_back({size, theme + dim + "/apps/" + name + ".png"});
    }
    // Size 0 marks the scalable icon, which has no fixed pixel size.
    c.icons.push_back({0, theme + "scalable/apps/" + name + ".svg"});
    // An empty setting leaves the list empty instead of adding an empty endpoint.
    if (*build_settings::UPDATE_ENDPOINT) c.updater.endpoints = {build_settings::UPDATE_ENDPOINT};
    c.updater.pubkey = build_settings::UPDATE_PUBKEY;
    c.updater.windows = {{"installMode", "passive"}};
    c.analytics = {build_settings::ANALYTICS_ENDPOINT, build_settings::ANALYTICS_APP_KEY};
    // Uses website_host, so that must be assigned first.
    c.grants = application_grants(c.website_host);
    c.assets = &assets;
    return c;
}

}  // namespace shell
