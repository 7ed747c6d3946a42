/*
 * Joins the source rectangles of all passes into one even-aligned rectangle inside the frame. Each
 * axis is gathered as a low and a high bound, then rounded on its own.
 */
#include "analysis/decode/copy_region.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace analysis::decode {
namespace {

struct Span {
    int origin;
    int length;
};

// lo/hi over the passes on one axis, then an even origin and an even length clipped to the frame.
Span axis(int lo, int hi, int limit) {
    // For lo 5 and hi 13 the origin is 4 and the length 9 becomes 10. With a limit of 13 it is
    // clipped back to 9, so the length can be odd at the frame's edge.
    const int origin = lo - lo % 2;
    int length = hi - origin;
    length += length % 2;
    return {origin, std::min(length, limit - origin)};
}

}  // namespace

Region copy_region(const std::vector<geometry::PassPlan>& plans, int width, int height) {
    int lo_x = std::numeric_limits<int>::max(), hi_x = 0;
    int lo_y = std::numeric_limits<int>::max(), hi_y = 0;
    for (const geometry::PassPlan& p : plans) {
        const auto& g = p.geometry;
        // A pass from 10.4 to 20.2 gives the bounds 9 and 22.
        lo_x = std::min(lo_x, std::max(static_cast<int>(std::floor(g.sx)) - 1, 0));
        hi_x = std::max(hi_x, std::min(static_cast<int>(std::ceil(g.sx + g.sw)) + 1, width));
        lo_y = std::min(lo_y, std::max(static_cast<int>(std::floor(g.sy)) - 1, 0));
        hi_y = std::max(hi_y, std::min(static_cast<int>(std::ceil(g.sy + g.sh)) + 1, height));
    }
    // With no passes the bounds still hold their start values, so the whole frame is taken.
    if (plans.empty()) return {0, 0, width, height};
    const Span x = axis(lo_x, hi_x, width);
    const Span y = axis(lo_y, hi_y, height);
    return {x.origin, y.origin, x.length, y.length};
}

Region copy_region(int width, int height, const std::optional<std::vector<geometry::Point>>& polygon, bool crop_only) {
    return copy_region(geometry::plan_passes(geometry::frame_geometry(width, height), polygon, crop_only), width,
                       height);
}

}  // namespace analysis::decode
