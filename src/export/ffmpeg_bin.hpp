#pragma once
// Where the external programs "ffmpeg" and "ffprobe" are: beside the running executable, else
// on PATH (the system's ffmpeg package).
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace ffmpeg_bin {

std::expected<std::filesystem::path, std::string> sidecar(const std::string& name);

// The same lookup from a given executable path (or the error of finding it) and PATH value.
std::expected<std::filesystem::path, std::string> locate(
    const std::expected<std::filesystem::path, std::string>& executable, const std::string& name,
    const std::optional<std::string>& path_env);

}  // namespace ffmpeg_bin
