#pragma once
// How a file path is handed to ffmpeg and ffprobe: "file:" and the absolute path, so that a
// stored path beginning with "-" or naming a protocol ("http:", "concat:") is only ever a file.
#include <filesystem>
#include <string>

namespace exporter {

std::string file_arg(const std::filesystem::path& path);

}  // namespace exporter
