/*
 * Turns raw model outputs into detections and carries those of a crop pass back to the whole
 * frame. decode picks the best class per query, drops low scores, removes overlaps within a class
 * and filters by size, giving boxes on the 640 scale of the pass's own canvas. For a crop pass,
 * map_crop then takes each detection through crop pixels and frame pixels into the frame's 640
 * letterbox, and applies the size limits again.
 */
#include "analysis/model/rfdetr.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis::rfdetr {

using geometry::round_half_up;

namespace {

double box_area(const Candidate& c) { return (c.x2 - c.x1) * (c.y2 - c.y1); }

// True when b overlaps a by more than the suppression threshold.
bool suppresses(const Candidate& a, const Candidate& b) {
    double iw = std::max(0.0, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
    double ih = std::max(0.0, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
    double inter = iw * ih;
    double uni = box_area(a) + box_area(b) - inter;
    // Two boxes without area would otherwise give 0 / 0.
    if (!(uni > 0)) return false;
    // Two 10x10 boxes shifted by 3 share 70 of 130 (0.54) and clash; shifted by 4 they share 60 of
    // 140 (0.43) and both stay.
    return inter / uni > kNmsIou;
}

}  // namespace

json to_json(const Detection& d) {
    json j = json::object();
    j["area"] = d.area;
    j["conf"] = d.conf;
    j["cx"] = d.cx;
    j["cy"] = d.cy;
    if (d.pass) j["pass"] = std::string(geometry::pass_name(*d.pass));
    j["x1"] = d.x1;
    j["x2"] = d.x2;
    j["y1"] = d.y1;
    j["y2"] = d.y2;
    return j;
}

void sort_by_conf(std::vector<Detection>& detections) {
    std::stable_sort(detections.begin(), detections.end(),
                     [](const Detection& a, const Detection& b) { return a.conf > b.conf; });
}

bool box_passes(double w, double h) {
    // The shorter side counts as at least 1, which avoids dividing by zero. 9x5 has a ratio of 1.8
    // and passes; 10x5 has 2.0 and fails.
    return w * h >= kMinArea && std::max(w, h) / std::max(std::min(w, h), 1.0) <= kMaxAspect;
}

std::expected<std::vector<Detection>, std::string> decode(std::span<const float> logits, std::span<const float> boxes,
                                                          std::size_t logit_width) {
    const std::size_t W = logit_width;
    // One class column plus the trailing no-object column is the minimum; this check also keeps W
    // = 0 out of the divisions below.
    if (W < 2) return std::unexpected("RF-DETR logits must have at least 2 columns; got width " + std::to_string(W));
    const std::size_t Q = boxes.size() / 4;
    if (logits.size() / W != Q || logits.size() % W != 0)
        return std::unexpected("RF-DETR logits and boxes disagree on num_queries: " +
                               std::to_string(logits.size() / W) + " vs " + std::to_string(Q));

    std::vector<Candidate> candidates;
    for (std::size_t q = 0; q < Q; ++q) {
        double score = -std::numeric_limits<double>::infinity();
        std::size_t cls = 0;
        // Stops before the last column, so the no-object logit never competes.
        for (std::size_t c = 0; c + 1 < W; ++c) {
            double s = 1.0 / (1.0 + std::exp(-static_cast<double>(logits[q * W + c])));
            // Strict, so a tie keeps the lower class index. A NaN never wins, and a query with
            // only NaN scores stays at minus infinity and is skipped below.
            if (s > score) {
                score = s;
                cls = c;
            }
        }
        if (!(score >= kScoreThreshold)) continue;
        double cx = boxes[q * 4], cy = boxes[q * 4 + 1], w = boxes[q * 4 + 2], h = boxes[q * 4 + 3];
        candidates.push_back(Candidate{score, cls, (cx - w * 0.5) * kBoxScale, (cy - h * 0.5) * kBoxScale,
                                       (cx + w * 0.5) * kBoxScale, (cy + h * 0.5) * kBoxScale});
    }
    // The suppression loop relies on this order: each box is tested only against kept boxes that
    // score at least as high.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    // Points into candidates, which must not grow or be reordered from here on.
    std::vector<const Candidate*> kept;
    for (const Candidate& c : candidates) {
        bool dropped = std::any_of(kept.begin(), kept.end(), [&](const Candidate* k) {
            return k->class_index == c.class_index && suppresses(*k, c);
        });
        if (!dropped) kept.push_back(&c);
    }

    std::vector<Detection> out;
    for (const Candidate* c : kept) {
        double w = c->x2 - c->x1, h = c->y2 - c->y1;
        // Runs after suppression, so a box rejected here may already have removed an overlapping
        // one.
        if (!box_passes(w, h)) continue;
        out.push_back(Detection{round_half_up((c->x1 + c->x2) * 0.5), round_half_up((c->y1 + c->y2) * 0.5),
                                round_half_up(w * h), c->score, round_half_up(c->x1), round_half_up(c->y1),
                                round_half_up(c->x2), round_half_up(c->y2), std::nullopt});
    }
    sort_by_conf(out);
    return out;
}

std::optional<Detection> map_crop(const Detection& d, const geometry::CropBox& crop,
                                  const geometry::FrameGeometry& frame) {
    const auto& g = crop.geometry;
    auto map_x = [&](double v) {
        // Canvas 640 to 512, less the padding, to crop pixels, to frame pixels, to the frame's 640
        // space. With crop_x1 = 400, dx = 0, crop_scale = 1, frame scale 1/3 and offset_x = 0, v =
        // 320 gives 256, then 656, then about 218.7.
        return frame.offset_x + (crop.crop_x1 + (v / geometry::kCanvasRatio - g.dx) / crop.crop_scale) * frame.scale;
    };
    auto map_y = [&](double v) {
        return frame.offset_y + (crop.crop_y1 + (v / geometry::kCanvasRatio - g.dy) / crop.crop_scale) * frame.scale;
    };
    double X1 = map_x(d.x1), Y1 = map_y(d.y1), X2 = map_x(d.x2), Y2 = map_y(d.y2);
    double w = X2 - X1, h = Y2 - Y1;
    // A box that passed in decode can shrink below the limit: at those scales 9x9 becomes 2.4x2.4,
    // an area of 5.76 against kMinArea.
    if (!box_passes(w, h)) return std::nullopt;
    return Detection{round_half_up(map_x(d.cx)), round_half_up(map_y(d.cy)), round_half_up(w * h), d.conf,
                     round_half_up(X1),          round_half_up(Y1),          round_half_up(X2),    round_half_up(Y2),
                     geometry::Pass::Crop};
}

}  // namespace analysis::rfdetr
