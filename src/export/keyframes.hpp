#pragma once
// The source's keyframe times in seconds, read once per export.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace exporter {

// From ffprobe's packet lines "pts_time,flags": the times flagged K, ascending, without repeats.
std::vector<double> parse_packet_keyframes(std::string_view text);

// From ffprobe's key-frame lines "pts_time[,...]": in the printed order, repeats kept.
std::vector<double> parse_frame_keyframes(std::string_view text);

// The packet probe, and the slower key-frame decode when that finds nothing. Only a program that
// cannot be started is an error; everything else gives a shorter or empty list.
std::expected<std::vector<double>, std::string> probe_keyframes(const std::filesystem::path& ffprobe,
                                                                const std::string& source);

}  // namespace exporter
