#pragma once
// The HDR10 metadata of a source, read from ffprobe's first-frame side data.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace exporter {

// The first frame's side data: (mastering display, content light level), each absent when unknown.
std::pair<std::optional<std::string>, std::optional<std::string>> parse_hdr10_side_data(std::string_view text);

}  // namespace exporter
