#pragma once
// One sampled frame on the prepared-frame channel, from the decoder to the inference loop.
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/geometry.hpp"
#include "analysis/preprocess.hpp"

namespace analysis::run {

struct Prepared {
    std::uint64_t index = 0;                            // frame index in the run
    double t = 0;                                       // grid time, seconds
    std::vector<preprocess::PreparedPass> passes;       // plan order
    std::optional<std::vector<std::uint8_t>> preview;   // 640x640 RGB, when due
    geometry::FrameGeometry geometry;
};

}  // namespace analysis::run
