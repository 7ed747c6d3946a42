/*
 * Runs copy_region over a table of frame sizes, areas and crop settings and checks the rectangle
 * it returns. The rectangle has to start on even coordinates, cover what the passes read and stay
 * inside the frame.
 */
#include "analysis/decode/copy_region.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using analysis::decode::copy_region;
using analysis::decode::Region;
using analysis::geometry::Point;

TEST(CopyRegion, KeepsWhatThePassesReadOnEvenCoordinates) {
    const std::vector<Point> court = {{100, 200}, {540, 200}, {540, 400}, {100, 400}};
    const std::vector<Point> small = {{300, 300}, {310, 300}, {310, 310}, {300, 310}};
    struct Case {
        const char* name;
        int width, height;
        std::optional<std::vector<Point>> polygon;
        bool crop_only;
        Region expected;
    };
    // In the crop case the bottom edge 817 less the even origin 142 is 675, rounded up to 676. For
    // the 301 x 201 frame rounding up would give 302 x 202, so the lengths are clipped and stay
    // odd.
    const std::vector<Case> cases = {
        {"full pass: the whole frame", 1920, 1080, std::nullopt, false, {0, 0, 1920, 1080}},
        {"full and crop: still the whole frame", 1920, 1080, court, false, {0, 0, 1920, 1080}},
        // Crop (495, 144) 931 x 672 plus one pixel: x 494..1427, y 143..817, origins made even
        // and lengths rounded up to even.
        {"crop only: the crop and a margin", 1920, 1080, court, true, {494, 142, 934, 676}},
        {"odd width: the even length is clipped to the frame", 301, 201, std::nullopt, false, {0, 0, 301, 201}},
        {"crop only on a frame smaller than the crop", 301, 201, small, true, {0, 0, 301, 201}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Region r = copy_region(c.width, c.height, c.polygon, c.crop_only);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
        // Guards the clipped cases, where an even length would reach one pixel past the frame.
        EXPECT_LE(r.x + r.width, c.width);
        EXPECT_LE(r.y + r.height, c.height);
    }
}

}  // namespace
