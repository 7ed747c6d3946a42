#pragma once
// The three coordinate spaces of a run (frame pixels, the 640 letterbox of the whole frame, the
// 512 model canvas) and the choice of inference passes for a frame.
#include <optional>
#include <string_view>
#include <vector>

namespace analysis::geometry {

inline constexpr double kCanvas640 = 640.0;
inline constexpr double kCanvas512 = 512.0;
inline constexpr double kCanvasRatio = 1.25;  // 640 / 512

// The crop pass: a margin of kMarginFactor of the area's shorter side (at least kMinMargin
// pixels), each side brought into kMinCropSide..kMaxCropSide, and no crop unless both sides
// exceed kMinUsable.
inline constexpr double kMarginFactor = 0.06;
inline constexpr double kMinMargin = 20.0;
inline constexpr double kMinCropSide = 320.0;
inline constexpr double kMaxCropSide = 931.0;
inline constexpr double kMinUsable = 32.0;

// A vertex of the play area, in the 640 letterbox space of the whole frame.
struct Point {
    double x = 0;
    double y = 0;
};

// The whole frame scaled to fit 640x640, centred.
struct FrameGeometry {
    double orig_w = 0;
    double orig_h = 0;
    double scale = 0;
    double offset_x = 0;
    double offset_y = 0;
};

FrameGeometry frame_geometry(int width, int height);

// A source rectangle of the frame (sx, sy, sw, sh) and where it lands on the 512 canvas.
struct LetterboxGeometry {
    double sx = 0;
    double sy = 0;
    double sw = 0;
    double sh = 0;
    double dx = 0;
    double dy = 0;
    double dw = 0;
    double dh = 0;
};

// Places (sx, sy, sw, sh) on the 512 canvas, scaled to fit and centred.
LetterboxGeometry letterbox(double sx, double sy, double sw, double sh);

// What a crop pass needs to map its detections back into the frame.
struct CropBox {
    LetterboxGeometry geometry;
    double crop_x1 = 0;
    double crop_y1 = 0;
    double crop_scale = 0;
};

enum class Pass { Full, Crop };
std::string_view pass_name(Pass pass);  // "full" / "crop"

struct PassPlan {
    Pass pass = Pass::Full;
    LetterboxGeometry geometry;
    std::optional<CropBox> crop;  // present exactly for the crop pass
};

// [full], [full, crop] or [crop] (crop only); never empty.
std::vector<PassPlan> plan_passes(const FrameGeometry& frame, const std::optional<std::vector<Point>>& polygon,
                                  bool crop_only);

// floor(v + 0.5): the rounding of geometry and detections.
double round_half_up(double v);

}  // namespace analysis::geometry
