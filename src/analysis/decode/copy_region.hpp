#pragma once
// The rectangle of a frame that a frame's passes read: what the decoder keeps of each frame.
#include <vector>

#include "analysis/model/geometry.hpp"

namespace analysis::decode {

struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The union of the passes' source rectangles with a margin of one pixel, on even coordinates,
// inside a frame of `width` x `height`.
Region copy_region(const std::vector<geometry::PassPlan>& plans, int width, int height);

// The region for a frame of this size, with its own geometry and plan.
Region copy_region(int width, int height, const std::optional<std::vector<geometry::Point>>& polygon, bool crop_only);

}  // namespace analysis::decode
