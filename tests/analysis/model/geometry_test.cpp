/*
 * Checks how a frame is fitted into the 640 letterbox and which rectangles the model passes read
 * and fill. The tests chain the calls as a caller would: frame_geometry gives scale and offsets,
 * plan_passes turns these and an optional polygon into a full pass, a crop pass or both. Polygons
 * are given in 640-canvas units, while the expected source rectangles are in frame pixels.
 */
#include "analysis/model/geometry.hpp"

#include <gtest/gtest.h>

namespace {

using namespace analysis::geometry;

// Corners run round the outline as four points. The count matters, since the crop table expects a
// three-point polygon to be refused.
std::vector<Point> square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(Geometry, FrameLetterboxAndFullPass) {
    struct Case {
        int w, h;
        double scale, off_x, off_y, dx, dy, dw, dh;
    };
    // For 1920x1080 the scale is 640/1920 = 1/3, so the image is 360 high and the offset is (640 -
    // 360) / 2 = 140. On the 512 canvas that becomes 140 / 1.25 = 112.
    const Case cases[] = {
        {1920, 1080, 1.0 / 3, 0, 140, 0, 112, 512, 288},
        {1080, 1920, 1.0 / 3, 140, 0, 112, 0, 288, 512},
        {640, 640, 1, 0, 0, 0, 0, 512, 512},
    };
    for (const auto& c : cases) {
        auto g = frame_geometry(c.w, c.h);
        EXPECT_DOUBLE_EQ(g.scale, c.scale);
        EXPECT_DOUBLE_EQ(g.offset_x, c.off_x);
        EXPECT_DOUBLE_EQ(g.offset_y, c.off_y);
        auto plan = plan_passes(g, std::nullopt, false);
        ASSERT_EQ(plan.size(), 1u);
        const auto& l = plan[0].geometry;
        EXPECT_EQ(plan[0].pass, Pass::Full);
        EXPECT_FALSE(plan[0].crop);
        EXPECT_EQ(l.sx, 0);
        EXPECT_EQ(l.sy, 0);
        EXPECT_EQ(l.sw, c.w);
        EXPECT_EQ(l.sh, c.h);
        EXPECT_DOUBLE_EQ(l.dx, c.dx);
        EXPECT_DOUBLE_EQ(l.dy, c.dy);
        EXPECT_DOUBLE_EQ(l.dw, c.dw);
        EXPECT_DOUBLE_EQ(l.dh, c.dh);
        // The 640 letterbox is the 512 one scaled by 1.25.
        EXPECT_DOUBLE_EQ(l.dy * kCanvasRatio, g.offset_y);
        EXPECT_DOUBLE_EQ(l.dx * kCanvasRatio, g.offset_x);
    }
}

struct CropCase {
    const char* name;
    int w, h;
    std::optional<std::vector<Point>> polygon;
    bool usable;
    double x1, y1, cw, ch;  // when usable
};

TEST(Geometry, CropPlanTable) {
    // The centre point (320, 320) maps to (960, (320 - 140) * 3 = 540) in the frame, and the 320
    // px crop around it starts at (800, 380). A polygon below the frame is pushed back to y 1080 -
    // 320 = 760. A crop 32 px wide is refused and one of 33 px is accepted.
    const CropCase cases[] = {
        {"polygon example", 1920, 1080, square(100, 200, 540, 400), true, 495, 144, 931, 672},
        {"centre point", 1920, 1080, std::vector<Point>(4, Point{320, 320}), true, 800, 380, 320, 320},
        {"frame smaller than the crop", 300, 200, square(300, 300, 310, 310), true, 0, 0, 300, 200},
        {"polygon in the top grey band", 1920, 1080, square(100, 0, 540, 100), true, 495, 0, 931, 320},
        {"polygon below the frame", 1920, 1080, square(100, 600, 540, 640), true, 495, 760, 931, 320},
        {"crop of 32 px", 32, 400, square(300, 300, 310, 310), false, 0, 0, 0, 0},
        {"crop of 33 px", 33, 400, square(300, 300, 310, 310), true, 0, 31, 33, 320},
        {"three points", 1920, 1080, std::vector<Point>{{100, 200}, {540, 200}, {540, 400}}, false, 0, 0, 0, 0},
        {"empty polygon", 1920, 1080, std::vector<Point>{}, false, 0, 0, 0, 0},
        {"no polygon", 1920, 1080, std::nullopt, false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto g = frame_geometry(c.w, c.h);
        for (bool crop_only : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (crop_only ? " (crop only)" : ""));
            auto plan = plan_passes(g, c.polygon, crop_only);
            // Without a usable crop the plan falls back to the full pass even when crop_only is
            // set, so the caller still has one pass to run.
            if (!c.usable) {
                ASSERT_EQ(plan.size(), 1u);
                EXPECT_EQ(plan[0].pass, Pass::Full);
                continue;
            }
            ASSERT_EQ(plan.size(), crop_only ? 1u : 2u);
            if (!crop_only) {
                EXPECT_EQ(plan[0].pass, Pass::Full);
            }
            // The crop comes last in both modes, after the full pass or alone.
            const auto& crop = plan.back();
            ASSERT_EQ(crop.pass, Pass::Crop);
            ASSERT_TRUE(crop.crop);
            EXPECT_EQ(crop.geometry.sx, c.x1);
            EXPECT_EQ(crop.geometry.sy, c.y1);
            EXPECT_EQ(crop.geometry.sw, c.cw);
            EXPECT_EQ(crop.geometry.sh, c.ch);
            EXPECT_EQ(crop.crop->crop_x1, c.x1);
            EXPECT_EQ(crop.crop->crop_y1, c.y1);
            // The smaller ratio makes the longer side fill the canvas: for 931x672 it is 512/931,
            // since 512/672 would make the width overflow.
            EXPECT_EQ(crop.crop->crop_scale, std::min(512 / c.cw, 512 / c.ch));
            EXPECT_EQ(crop.crop->geometry.dy, crop.geometry.dy);
            EXPECT_GE(crop.geometry.sx, 0);
            EXPECT_GE(crop.geometry.sy, 0);
            EXPECT_LE(crop.geometry.sx + crop.geometry.sw, c.w);
            EXPECT_LE(crop.geometry.sy + crop.geometry.sh, c.h);
        }
    }
}

TEST(Geometry, CropPlacementOnTheModelCanvas) {
    auto example = plan_passes(frame_geometry(1920, 1080), square(100, 200, 540, 400), true).at(0);
    EXPECT_EQ(example.crop->crop_scale, 512.0 / 931.0);
    EXPECT_EQ(example.geometry.dx, 0);
    EXPECT_DOUBLE_EQ(example.geometry.dw, 512);
    // The height is 672 * 512 / 931 = 369.56, and half of the remaining 142.44 is the top margin
    // of 71.22.
    EXPECT_NEAR(example.geometry.dh, 369.56391, 1e-5);
    EXPECT_NEAR(example.geometry.dy, 71.218045, 1e-6);

    auto centre = plan_passes(frame_geometry(1920, 1080), std::vector<Point>(4, Point{320, 320}), true).at(0);
    EXPECT_EQ(centre.crop->crop_scale, 1.6);
    EXPECT_EQ(centre.geometry.dx, 0);
    EXPECT_EQ(centre.geometry.dy, 0);
    EXPECT_EQ(centre.geometry.dw, 512);
    EXPECT_EQ(centre.geometry.dh, 512);

    auto small = plan_passes(frame_geometry(300, 200), square(300, 300, 310, 310), false);
    ASSERT_EQ(small.size(), 2u);
    // Walks the eight fields through member pointers and compares them exactly, so both passes
    // must reach identical doubles.
    for (double LetterboxGeometry::*field :
         {&LetterboxGeometry::sx, &LetterboxGeometry::sy, &LetterboxGeometry::sw, &LetterboxGeometry::sh,
          &LetterboxGeometry::dx, &LetterboxGeometry::dy, &LetterboxGeometry::dw, &LetterboxGeometry::dh})
        EXPECT_EQ(small[0].geometry.*field, small[1].geometry.*field) << "the two passes cover the same rectangle";
}

TEST(Geometry, RoundingIsHalfUp) {
    // Ties go towards positive infinity, so -2.5 gives -2 and -0.5 gives 0; std::round would give
    // -3 and -1.
    const std::pair<double, double> cases[] = {{-2.5, -2}, {2.5, 3}, {-0.5, 0}, {0.49999, 0}, {-2.6, -3}, {7, 7}};
    for (auto [v, want] : cases) EXPECT_EQ(round_half_up(v), want) << v;
    EXPECT_EQ(pass_name(Pass::Full), "full");
    EXPECT_EQ(pass_name(Pass::Crop), "crop");
}

}  // namespace
