#pragma once
// One sampled frame on its way from the decoder thread to the inference loop, and the decoder
// thread's end status.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "analysis/model/geometry.hpp"
#include "analysis/model/preprocess.hpp"

namespace analysis::run {

struct Prepared {
    std::uint64_t index = 0;                           // frame index (startFrame + k)
    double t = 0;                                      // the sampling time, seconds
    std::vector<preprocess::PreparedPass> passes;      // in plan order
    std::optional<std::vector<std::uint8_t>> preview;  // 640x640 RGB, when due
    geometry::FrameGeometry geometry;                  // of the run's first frame
};

// The description text of the video, or the failure's message.
using DecoderStatus = std::expected<std::string, std::string>;

}  // namespace analysis::run
