/*
 * Builds the fixed set of facts sent beside each usage event and turns it into JSON. The locale
 * comes from the environment and the system version from an os-release text; both are filtered
 * down to a few plain characters, so odd input yields an empty or shortened text and not an error.
 */
#include "analytics/system_props.hpp"

#include "util/file_io.hpp"

namespace analytics {

json to_json(const SystemProps& p) {
    return json{{"isDebug", p.is_debug},       {"osName", p.os_name},
                {"osVersion", p.os_version},   {"locale", p.locale},
                {"appVersion", p.app_version}, {"appBuildNumber", ""},
                {"engineName", p.engine_name}, {"engineVersion", p.engine_version},
                {"sdkVersion", p.sdk_version}};
}

std::string locale_tag(std::string_view name) {
    name = name.substr(0, name.find_first_of(".@"));
    // A bare "C.UTF-8" has been cut to "C" by now and so gives "".
    if (name.empty() || name.size() > 16 || name == "C" || name == "POSIX") return "";
    std::string tag;
    for (char c : name) {
        if (c == '_') c = '-';
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!ok) return "";
        tag += c;
    }
    return tag;
}

std::string os_version_id(std::string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.starts_with("VERSION_ID=")) {
            std::string_view v = line.substr(11);
            // The length check keeps a lone quote from being taken as both ends of a quoted value.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            std::string out;
            for (char c : v)
                if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '_' || c == '-')
                    out += c;
            // Characters outside the filter are dropped one by one, unlike in locale_tag, where
            // one of them empties the whole result.
            return out.substr(0, 32);
        }
        start = end + 1;
    }
    return "";
}

SystemProps system_props(const std::string& app_version, const std::string& engine_version, const app::EnvLookup& env,
                         const std::string& os_release_path) {
    SystemProps p;
#ifndef NDEBUG
    p.is_debug = true;
#endif
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto v = env(var);
        // An empty variable counts as unset. The first filled one decides even if it yields no
        // tag: LC_ALL=C with LANG=it_IT gives "".
        if (v && !v->empty()) {
            p.locale = locale_tag(*v);
            break;
        }
    }
    if (auto text = util::read_file(os_release_path)) p.os_version = os_version_id(*text);
    p.app_version = app_version;
    p.engine_version = engine_version;
    p.sdk_version = "velmora-analytics@" + app_version;
    return p;
}

}  // namespace analytics
