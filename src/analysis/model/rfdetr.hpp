#pragma once
// Decoding of the detection model's raw outputs (per-query class logits with a trailing
// no-object column, and normalised centre/size boxes) into ball detections on a 640 canvas.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/model/geometry.hpp"
#include "app/json.hpp"

namespace analysis::rfdetr {

inline constexpr double kScoreThreshold = 0.5;
inline constexpr double kNmsIou = 0.5;
inline constexpr double kMinArea = 15.0;
inline constexpr double kMaxAspect = 1.8;
inline constexpr double kBoxScale = 640.0;

// One detected ball in the 640 letterbox space; coordinates and area are whole numbers.
struct Detection {
    double cx = 0;
    double cy = 0;
    double area = 0;
    double conf = 0;
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    std::optional<geometry::Pass> pass;
};

json to_json(const Detection& d);  // keys ascending; "pass" left out when unset

// A query above the score threshold, before overlap suppression.
struct Candidate {
    double score = 0;
    std::size_t class_index = 0;
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
};

// Detections in descending conf, `pass` unset; or the error text for malformed outputs.
std::expected<std::vector<Detection>, std::string> decode(std::span<const float> logits, std::span<const float> boxes,
                                                          std::size_t logit_width);

// Any raw-output record with `logits`, `boxes` and `logit_width`.
template <class Raw>
std::expected<std::vector<Detection>, std::string> decode(const Raw& raw) {
    return decode(std::span<const float>(raw.logits), std::span<const float>(raw.boxes),
                  static_cast<std::size_t>(raw.logit_width));
}

// Stable sort by conf, highest first: equal confidences keep their order.
void sort_by_conf(std::vector<Detection>& detections);

// True when a box of w x h passes the area and aspect limits.
bool box_passes(double w, double h);

// Maps a detection decoded on a crop pass's canvas into the frame's 640 space; nothing when the
// mapped box fails the area or aspect limit. The result has pass "crop".
std::optional<Detection> map_crop(const Detection& d, const geometry::CropBox& crop,
                                  const geometry::FrameGeometry& frame);

}  // namespace analysis::rfdetr
