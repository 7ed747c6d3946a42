#pragma once
// The per-frame log line and the frame clock text that opens it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/model/rfdetr.hpp"
#include "analysis/protocol/frame_output.hpp"

namespace analysis::run {

// "hh:mm:ss.t" of a grid time, rounded to the nearest tenth (halves up); hours may pass 99.
std::string frame_clock(double t);

// "[clock] frame N{suffix}: ..." with the detection count, the first three detections and the
// run times of the passes.
std::string frame_log(std::uint64_t frame_idx, const std::vector<rfdetr::Detection>& detections, const Timings& timings,
                      std::string_view suffix, double t);

// The line of a frame that idle sampling skipped: "[clock] frame N: skip".
std::string skip_log(std::uint64_t frame_idx, double t);

}  // namespace analysis::run
