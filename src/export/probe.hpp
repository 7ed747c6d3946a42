#pragma once
// What the source video is, learnt from ffprobe once per export.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "export/probe_output.hpp"

namespace exporter {

struct Probe {
    std::optional<std::string> video_codec;
    std::optional<std::string> audio_codec;
    std::optional<std::string> format_name;
    std::optional<std::string> pix_fmt;
    std::optional<std::string> color_transfer;
    std::optional<std::string> color_primaries;
    std::optional<std::string> color_space;
    std::optional<std::string> master_display;  // "G(gx,gy)B(bx,by)R(rx,ry)WP(wx,wy)L(max,min)"
    std::optional<std::string> max_cll;         // "maxcontent,maxaverage"
    std::optional<double> fps;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> video_bit_rate;
    std::optional<std::uint64_t> audio_bit_rate;
    std::optional<std::uint64_t> format_bit_rate;
};

// The facts of the first video stream, the first audio stream with a codec name, and the format.
Probe condense(const parse_probe_output::FfProbe& ffprobe);

// ffprobe's stream output as a probe (without HDR10 data): "Invalid ffprobe JSON: {}" on failure.
std::expected<Probe, std::string> read_stream_probe(std::string_view stdout_text);

// Runs the stream probe and, for PQ sources, the first-frame side-data probe.
std::expected<Probe, std::string> probe_source(const std::filesystem::path& ffprobe, const std::string& source);

}  // namespace exporter
