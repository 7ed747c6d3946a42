/*
 * Builds a run's events as JSON objects and hands them to the page's channel. The builders only
 * assemble values; emit_event passes each event through canonical just before sending, so text
 * that is not valid UTF-8 is repaired in one place. A failure while sending or while building a
 * log line ends here and does not reach the run.
 */
#include "analysis/protocol/run_events.hpp"

#include <algorithm>

#include "util/utf8.hpp"

namespace analysis::run {

json canonical(const json& value) {
    if (value.is_string()) return util::utf8_lossy(value.get_ref<const std::string&>());
    if (value.is_array()) {
        json out = json::array();
        for (const auto& v : value) out.push_back(canonical(v));
        return out;
    }
    if (value.is_object()) {
        std::vector<std::pair<std::string, const json*>> items;
        for (auto it = value.begin(); it != value.end(); ++it)
            items.emplace_back(util::utf8_lossy(it.key()), &it.value());
        // Keys that differ only in invalid bytes can become equal once repaired. The stable sort
        // keeps such keys in their original order, so the assignment below lets the later one win.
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

void emit_event(const app::ChannelPtr& channel, const json& event) noexcept {
    if (!channel) return;
    try {
        channel->send(canonical(event));
    } catch (...) {
        // The page can no longer take events; the run carries on without them.
    }
}

void emit_log(const app::ChannelPtr& channel, std::string_view line) noexcept {
    // Copying the line can throw before emit_event's own try is entered, and an exception leaving
    // a noexcept function would terminate the process.
    try {
        emit_event(channel, log_event({std::string(line)}));
    } catch (...) {}
}

}  // namespace analysis::run
