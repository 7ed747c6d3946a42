#pragma once
// The segments joined in order into one MP4 by stream copy, through ffmpeg's concat demuxer.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace exporter {

// "file '<path>'" per segment (each ' written as '\''), joined by line feeds, none at the end.
std::string concat_list(const std::vector<std::filesystem::path>& segments);

std::vector<std::string> concat_args(const std::filesystem::path& list, const std::filesystem::path& output, bool hevc);

// Writes the list file and runs the join into output. Cleans up nothing.
std::expected<void, std::string> concat_segments(const std::filesystem::path& ffmpeg,
                                                 const std::vector<std::filesystem::path>& segments,
                                                 const std::filesystem::path& list, const std::filesystem::path& output,
                                                 bool hevc);

}  // namespace exporter
