#pragma once
// One analysis of a video through the real pipeline stages, timed from start to the last frame.
#include <expected>
#include <string>

#include "analysis/run_request.hpp"

namespace bench {

// The whole video at 15 samples per second, with a play area that gives full and crop passes,
// previews on, idle sampling off (every sampled frame is inferred).
analysis::run::RunRequest standard_request(const std::string& video, int seconds);

// The decoder thread's work alone (decoding, sampling, preprocessing), drained by a consumer that
// drops each prepared frame.
std::expected<double, std::string> time_frame_source(const analysis::run::RunRequest& request);

// One whole analysis of the request as the application runs it (for now: the frame source).
std::expected<double, std::string> time_analysis(const analysis::run::RunRequest& request);

}  // namespace bench
