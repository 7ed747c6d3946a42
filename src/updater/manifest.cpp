/*
 * Turns manifest text into a Release or an error message, and tests whether a signed comment names
 * a given version. Fields that are absent or not strings read as empty, and the checks in
 * parse_manifest then decide which are required: version, url and signature are, while notes and
 * pub_date may stay empty.
 */
#include "updater/manifest.hpp"

#include "app/json.hpp"
#include "net/https.hpp"

namespace updater {

namespace {

std::string text_field(const json& o, const char* key) {
    return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

}  // namespace

std::expected<Release, std::string> parse_manifest(std::string_view text) {
    // With exceptions turned off, malformed text gives a discarded value, which the object test
    // below refuses.
    json m = json::parse(text, nullptr, false);
    if (!m.is_object()) return std::unexpected(std::string("the update manifest is not a JSON object"));
    Release r;
    auto version = parse_semver(text_field(m, "version"));
    if (!version)
        return std::unexpected("the update manifest's version is not valid: \"" + text_field(m, "version") + "\"");
    r.version = *version;
    r.notes = text_field(m, "notes");
    r.pub_date = text_field(m, "pub_date");
    const json* platform = nullptr;
    if (m.contains("platforms") && m["platforms"].is_object() && m["platforms"].contains(PLATFORM))
        platform = &m["platforms"][PLATFORM];
    if (!platform || !platform->is_object())
        return std::unexpected(std::string("the update manifest offers nothing for ") + PLATFORM);
    r.url = text_field(*platform, "url");
    r.signature = text_field(*platform, "signature");
    if (!r.url.starts_with("https://"))
        return std::unexpected("the update's address must use https: " + net::url_for_messages(r.url));
    if (r.signature.empty()) return std::unexpected(std::string("the update manifest carries no signature"));
    return r;
}

bool names_version(std::string_view comment, const std::string& version) {
    constexpr std::string_view KEY = "version:";
    bool named = false;
    size_t i = 0;
    while (i < comment.size()) {
        while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) i++;
        size_t end = i;
        while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') end++;
        std::string_view field = comment.substr(i, end - i);
        if (field.starts_with(KEY)) {
            // A conflicting field refuses at once, even after a match: for 1.2.0, "version:1.2.0
            // version:1.3.0" fails, while "version:1.2.0" given twice passes. A comment with no
            // such field also fails, because named stays false.
            if (field.substr(KEY.size()) != version) return false;
            named = true;
        }
        i = end;
    }
    return named;
}

}  // namespace updater
