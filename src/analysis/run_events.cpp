/*
 * Builds the JSON events of a run and sends them to its channel. Each builder returns an object
 * with a text "type", and emit_event passes it through canonical, which cleans the text and orders
 * the keys, before sending. Sending is best effort: a null channel or an exception loses the event
 * but does not disturb the caller.
 */
#include "analysis/run_events.hpp"

#include <algorithm>

namespace analysis::run {

namespace {

// Replaces each invalid UTF-8 sequence with U+FFFD.
std::string valid_utf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        std::size_t len = 0;
        // The allowed range of the second byte. Narrowing it after E0 and F0 rejects overlong
        // forms, after ED surrogates, and after F4 code points above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c == 0xE0) len = 3, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) len = 3;
        else if (c == 0xED) len = 3, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) len = 3;
        else if (c == 0xF0) len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) len = 4;
        else if (c == 0xF4) len = 4, hi = 0x8F;
        // A length of 0 marks a byte that cannot start a character, such as 80, C0 or F5. The
        // second test comes before the loop so that a character cut off at the end is not read
        // past the buffer.
        bool ok = len != 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned char b = p[i + k];
            unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            ok = b >= l && b <= h;
        }
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte only, so valid text right after a bad start is kept: E2 82 41
            // gives two replacement characters and then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace

json canonical(const json& value) {
    if (value.is_string()) return valid_utf8(value.get_ref<const std::string&>());
    if (value.is_array()) {
        json out = json::array();
        for (const auto& v : value) out.push_back(canonical(v));
        return out;
    }
    if (value.is_object()) {
        // Points at the values instead of copying them; they belong to the argument, which
        // outlives this list.
        std::vector<std::pair<std::string, const json*>> items;
        for (auto it = value.begin(); it != value.end(); ++it) items.emplace_back(valid_utf8(it.key()), &it.value());
        // Sorts by the cleaned keys, since cleaning can change them. If two keys become equal, the
        // stable sort keeps their order and the later value overwrites the earlier one.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        json out = json::object();
        for (const auto& [key, v] : items) out[key] = canonical(*v);
        return out;
    }
    return value;
}

json log_event(const std::vector<std::string>& lines) {
    json j = json::object();
    j["lines"] = lines;
    j["type"] = "log";
    return j;
}

json results_event(const std::vector<FrameOutput>& frames) {
    json list = json::array();
    for (const auto& f : frames) list.push_back(to_json(f));
    json j = json::object();
    j["frames"] = std::move(list);
    j["type"] = "results";
    return j;
}

json start_error_event(std::string_view stage, std::string_view reason) {
    json j = json::object();
    j["reason"] = std::string(reason);
    j["stage"] = std::string(stage);
    j["type"] = "startError";
    return j;
}

json error_event(std::string_view error) {
    json j = json::object();
    j["error"] = std::string(error);
    j["type"] = "error";
    return j;
}

json ended_event() { return json{{"type", "ended"}}; }
json stopped_event() { return json{{"type", "stopped"}}; }

void emit_event(const ipc::ChannelPtr& channel, const json& event) noexcept {
    if (!channel) return;
    try {
        channel->send(canonical(event));
    } catch (...) {
        // The page can no longer take events; the run carries on without them.
    }
}

void emit_log(const ipc::ChannelPtr& channel, std::string_view line) noexcept {
    // Building the event allocates and can throw before emit_event is entered, so it needs a try
    // of its own in this noexcept function.
    try {
        emit_event(channel, log_event({std::string(line)}));
    } catch (...) {
    }
}

}  // namespace analysis::run
