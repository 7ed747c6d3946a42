#pragma once
// ffprobe's "-show_format -show_streams -of json" output, read strictly: an unlisted key is
// ignored, an optional key that is absent or null gives an absent value, and a value of the
// wrong type or a missing required key fails the whole reading.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exporter::parse_probe_output {

struct Stream {
    std::string codec_type;
    std::optional<std::string> codec_name;
    std::optional<std::string> r_frame_rate;
    std::optional<std::string> avg_frame_rate;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::string> pix_fmt;
    std::optional<std::string> color_transfer;
    std::optional<std::string> color_primaries;
    std::optional<std::string> color_space;
    std::optional<std::string> bit_rate;
};

struct Format {
    std::optional<std::string> format_name;
    std::optional<std::string> bit_rate;
};

struct FfProbe {
    std::vector<Stream> streams;
    std::optional<Format> format;
};

// Only white space may follow the JSON value. The error describes the fault with its position
// or the key it concerns.
std::expected<FfProbe, std::string> parse(std::string_view text);

}  // namespace exporter::parse_probe_output
