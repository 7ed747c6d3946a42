#pragma once
// Generated inputs: H.264 videos made once by the ffmpeg program and kept in the work folder.
#include <expected>
#include <filesystem>
#include <string>

namespace bench {

struct VideoSpec {
    int width = 1920;
    int height = 1080;
    int fps = 30;
    int seconds = 60;
};

// The video's path, generating it first when it is missing.
std::expected<std::filesystem::path, std::string> fixture_video(const std::filesystem::path& work,
                                                                const VideoSpec& spec);

}  // namespace bench
