/*
 * Turns a frame size and an optional play-area polygon into the source rectangles the model reads.
 * Polygon points arrive in the 640 letterbox set up by frame_geometry; plan_passes undoes that
 * mapping to get frame pixels, grows and sizes the box around them through fit_axis, and has
 * letterbox place it on the 512 canvas. Nothing is kept between calls.
 */
#include "analysis/model/geometry.hpp"

#include <algorithm>
#include <cmath>

namespace analysis::geometry {

namespace {

// Brings [lo, hi] to a side between the crop limits and holds it inside [0, limit].
void fit_axis(double& lo, double& hi, double limit) {
    double side = hi - lo;
    double target = std::min(std::max(side, kMinCropSide), kMaxCropSide);
    if (side < target) {
        lo -= (target - side) / 2;
        hi += (target - side) / 2;
    } else if (side > target) {
        double c = (lo + hi) / 2;
        lo = c - target / 2;
        hi = c + target / 2;
    }
    // Moving the far end by the same amount keeps the side: 0..200 in a 1920 frame widens to
    // -60..260, then slides to 0..320.
    if (lo < 0) {
        hi -= lo;
        lo = 0;
    }
    if (hi > limit) {
        lo -= hi - limit;
        hi = limit;
    }
    // Takes effect when the frame is shorter than the target side: with a limit of 300 the result
    // is 0..300, below kMinCropSide.
    if (lo < 0) lo = 0;
}

}  // namespace

double round_half_up(double v) { return std::floor(v + 0.5); }

FrameGeometry frame_geometry(int width, int height) {
    FrameGeometry g;
    g.orig_w = width;
    g.orig_h = height;
    g.scale = std::min(kCanvas640 / g.orig_w, kCanvas640 / g.orig_h);
    g.offset_x = (kCanvas640 - g.orig_w * g.scale) / 2;
    g.offset_y = (kCanvas640 - g.orig_h * g.scale) / 2;
    return g;
}

LetterboxGeometry letterbox(double sx, double sy, double sw, double sh) {
    double k = std::min(kCanvas512 / sw, kCanvas512 / sh);
    LetterboxGeometry g{sx, sy, sw, sh, 0, 0, sw * k, sh * k};
    g.dx = (kCanvas512 - g.dw) * 0.5;
    g.dy = (kCanvas512 - g.dh) * 0.5;
    return g;
}

std::string_view pass_name(Pass pass) { return pass == Pass::Crop ? "crop" : "full"; }

std::vector<PassPlan> plan_passes(const FrameGeometry& frame, const std::optional<std::vector<Point>>& polygon,
                                  bool crop_only) {
    PassPlan full{Pass::Full, letterbox(0, 0, frame.orig_w, frame.orig_h), std::nullopt};
    // crop_only has no say here: without at least four vertices the full pass runs.
    if (!polygon || polygon->size() < 4) return {full};

    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    bool first = true;
    for (const Point& p : *polygon) {
        // At 1920x1080 the scale is 1/3 and offset_y is 140, so y = 320 becomes frame row 540.
        double px = round_half_up((p.x - frame.offset_x) / frame.scale);
        double py = round_half_up((p.y - frame.offset_y) / frame.scale);
        if (first) {
            min_x = max_x = px;
            min_y = max_y = py;
            first = false;
        } else {
            min_x = std::min(min_x, px);
            max_x = std::max(max_x, px);
            min_y = std::min(min_y, py);
            max_y = std::max(max_y, py);
        }
    }
    double m = std::max(round_half_up(std::min(max_x - min_x, max_y - min_y) * kMarginFactor), kMinMargin);
    double lo_x = std::max(min_x - m, 0.0), hi_x = std::min(max_x + m, frame.orig_w);
    double lo_y = std::max(min_y - m, 0.0), hi_y = std::min(max_y + m, frame.orig_h);
    fit_axis(lo_x, hi_x, frame.orig_w);
    fit_axis(lo_y, hi_y, frame.orig_h);

    double x1 = round_half_up(lo_x), y1 = round_half_up(lo_y);
    double x2 = round_half_up(hi_x), y2 = round_half_up(hi_y);
    double cw = x2 - x1, ch = y2 - y1;
    // The negated form also sends a NaN side to the full pass, even under crop_only.
    if (!(cw > kMinUsable && ch > kMinUsable)) return {full};

    LetterboxGeometry g = letterbox(x1, y1, cw, ch);
    // Repeats the scale factor letterbox used, because map_crop divides by it to get back to frame
    // pixels.
    PassPlan crop{Pass::Crop, g, CropBox{g, x1, y1, std::min(kCanvas512 / cw, kCanvas512 / ch)}};
    if (crop_only) return {crop};
    return {full, crop};
}

}  // namespace analysis::geometry
