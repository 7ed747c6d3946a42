#pragma once
// Generated inputs: H.264 videos made once by the ffmpeg program and kept in the work folder.
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace bench {

struct VideoSpec {
    int width = 1920;
    int height = 1080;
    int fps = 30;
    int seconds = 60;
};

// A moving test pattern with a clock. The video's path, generating it first when it is missing.
std::expected<std::filesystem::path, std::string> fixture_video(const std::filesystem::path& work,
                                                                const VideoSpec& spec);

// Spans of play, in seconds of video.
using Rallies = std::vector<std::pair<double, double>>;

// A match: the test pattern dimmed (no pixel bright enough to pass for the ball) with a bright
// square ball flying to and fro over the table of the benchmarks' play area during `rallies`,
// and no ball in the pauses between them.
std::expected<std::filesystem::path, std::string> match_video(const std::filesystem::path& work, const VideoSpec& spec,
                                                              const Rallies& rallies);

}  // namespace bench
