#pragma once
// A run's events to the page and the thread-safe emitter around the page's channel. Events are
// compact JSON objects with keys in ascending byte order; undeliverable events are dropped.
#include <string>
#include <string_view>
#include <vector>

#include "analysis/protocol/frame_output.hpp"
#include "app/json.hpp"
#include "app/router.hpp"

namespace analysis::run {

json log_event(const std::vector<std::string>& lines);       // {"lines":[...],"type":"log"}
json results_event(const std::vector<FrameOutput>& frames);  // {"frames":[...],"type":"results"}
json start_error_event(std::string_view stage, std::string_view reason);
json error_event(std::string_view error);
json ended_event();
json stopped_event();

// The value with every object's keys in ascending byte order and invalid UTF-8 replaced.
json canonical(const json& value);

// Hands one event to the channel; never throws, never blocks, drops it when it cannot go.
void emit_event(const app::ChannelPtr& channel, const json& event) noexcept;
// One "log" event holding the one line.
void emit_log(const app::ChannelPtr& channel, std::string_view line) noexcept;

}  // namespace analysis::run
