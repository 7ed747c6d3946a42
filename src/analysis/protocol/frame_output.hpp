#pragma once
// The per-frame records of a run's "results" events. Absent optionals are left out of the JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/model/rfdetr.hpp"
#include "app/json.hpp"

namespace analysis::run {

// Stage times of one frame in milliseconds; unmeasured stages are absent.
struct Timings {
    std::optional<double> frame_wait;
    std::optional<double> pre_full;
    std::optional<double> run_full;
    std::optional<double> dec_full;
    std::optional<double> pre_crop;
    std::optional<double> run_crop;
    std::optional<double> dec_crop;
    std::optional<double> preview;
    std::optional<double> delivery;
};

struct FrameOutput {
    std::uint64_t frame_idx = 0;
    double timestamp = 0;
    std::vector<rfdetr::Detection> detections;
    Timings timings;
    std::string log;
    std::optional<std::string> preview_jpeg;  // Base64 JPEG
};

// JSON values with keys in ascending byte order.
json to_json(const Timings& timings);
json to_json(const FrameOutput& frame);

}  // namespace analysis::run
