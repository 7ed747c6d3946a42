#pragma once
// One analysis of a video through the real pipeline stages with a runner that answers at once,
// timed from start to the last frame.
#include <cstdint>
#include <expected>
#include <string>

#include "analysis/protocol/run_request.hpp"

namespace bench {

// The whole video at 15 samples per second, with a play area that gives full and crop passes,
// previews on, idle sampling off (every sampled frame is inferred).
analysis::run::RunRequest standard_request(const std::string& video, int seconds);

// The decoder thread's work alone (decoding, sampling, preprocessing), drained by a consumer that
// drops each prepared frame.
std::expected<double, std::string> time_frame_source(const analysis::run::RunRequest& request);

struct RunOutcome {
    double seconds = 0;
    std::uint64_t frames = 0;  // frames delivered to the page
};

// A run's threads as the application's run function starts them (the decoder thread, the
// inference loop with its workers and the delivery thread, events encoded as the page receives
// them), with one session that answers every frame at once with the same outputs: the pipeline
// without the model.
std::expected<RunOutcome, std::string> run_pipeline(const analysis::run::RunRequest& request);

}  // namespace bench
