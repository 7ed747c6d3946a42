#include "analysis/model/rfdetr.hpp"

#include <gtest/gtest.h>

namespace {

using namespace analysis::rfdetr;

// Raw outputs made by code: one row of logits and one box (cx, cy, w, h, normalised) per query.
struct Raw {
    std::vector<float> logits;
    std::vector<float> boxes;
    std::size_t logit_width = 2;
    // Appends to flat arrays, so a row must hold logit_width values; a row of another length would
    // shift the logits of the queries after it.
    Raw& query(std::vector<float> row, std::array<float, 4> box) {
        logits.insert(logits.end(), row.begin(), row.end());
        boxes.insert(boxes.end(), box.begin(), box.end());
        return *this;
    }
};

constexpr float kHigh = 3.0f;   // sigmoid about 0.95
constexpr float kLower = 2.0f;  // about 0.88

TEST(Decode, MalformedOutputs) {
    struct Case {
        const char* name;
        std::size_t logits, boxes, width;
        // Empty means decode() must succeed. The logits are all -10, far below the threshold, so
        // success also means an empty list.
        std::string error;
    };
    const Case cases[] = {
        {"width 1", 300, 1200, 1, "RF-DETR logits must have at least 2 columns; got width 1"},
        {"width 0", 0, 0, 0, "RF-DETR logits must have at least 2 columns; got width 0"},
        {"one query short", 598, 1200, 2, "RF-DETR logits and boxes disagree on num_queries: 299 vs 300"},
        {"a stray logit", 601, 1200, 2, "RF-DETR logits and boxes disagree on num_queries: 300 vs 300"},
        {"extra box values are ignored", 600, 1203, 2, ""},
        {"nothing at all", 0, 0, 2, ""},
    };
    // Query counts come from whole division: 598 logits at width 2 make 299 queries. 601 make 300
    // with one left over, which is refused although both counts in the message read 300.
    for (const auto& c : cases) {
        std::vector<float> logits(c.logits, -10.0f), boxes(c.boxes, 0.25f);
        auto r = decode(logits, boxes, c.width);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.error();
            EXPECT_TRUE(r->empty()) << c.name;
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), c.error) << c.name;
        }
    }
}

TEST(Decode, ScoreRoundingAndCorners) {
    Raw raw;
    raw.query({0.0f, 9.0f}, {0.5f, 0.5f, 0.02f, 0.03f});    // logit 0: score exactly 0.5; last column ignored
    raw.query({-0.01f, 9.0f}, {0.2f, 0.2f, 0.05f, 0.05f});  // just below the threshold
    auto r = decode(raw);
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 1u);
    const Detection& d = (*r)[0];
    EXPECT_EQ(d.conf, 0.5);
    EXPECT_EQ(d.cx, 320);
    EXPECT_EQ(d.cy, 320);
    EXPECT_EQ(d.area, 246);
    EXPECT_EQ(d.x1, 314);
    EXPECT_EQ(d.y1, 310);
    EXPECT_EQ(d.x2, 326);
    EXPECT_EQ(d.y2, 330);
    EXPECT_FALSE(d.pass);
}

TEST(Decode, NegativeHalvesRoundUp) {
    Raw raw;
    // x1 = -2.5, x2 = 17.5, centre 7.5 in pixels of the 640 canvas.
    raw.query({kHigh, 0}, {0.01171875f, 0.5f, 0.03125f, 0.03125f});
    auto r = decode(raw);
    ASSERT_TRUE(r && r->size() == 1);
    // Halves round towards positive infinity; std::round moves them away from zero and would give
    // -3.
    EXPECT_EQ((*r)[0].x1, -2);
    EXPECT_EQ((*r)[0].x2, 18);
    EXPECT_EQ((*r)[0].cx, 8);
    EXPECT_EQ((*r)[0].area, 400);
}

// Two 120x120 boxes (0.1875 of the canvas) at the same height, the second shifted right by `shift`.
std::size_t survivors(float shift, std::vector<float> first, std::vector<float> second, std::size_t width) {
    Raw raw;
    raw.logit_width = width;
    raw.query(std::move(first), {0.25f, 0.25f, 0.1875f, 0.1875f});
    raw.query(std::move(second), {0.25f + shift, 0.25f, 0.1875f, 0.1875f});
    auto r = decode(raw);
    // ASSERT macros need a void function, so a failed decode is recorded here and returned as 0, a
    // count that no case expects.
    EXPECT_TRUE(r);
    return r ? r->size() : 0;
}

TEST(Decode, OverlapSuppressionIsPerClassAboveHalf) {
    struct Case {
        const char* name;
        float shift;
        std::vector<float> first, second;
        std::size_t width, kept;
    };
    // A shift of 0.0625 is 40 pixels: the boxes share 80 x 120 = 9600 of a union of 19200, exactly
    // 0.5, and both stay. At 38.75 pixels they share 9750 of 19050, about 0.51, and the lower
    // score goes.
    const Case cases[] = {
        {"IoU exactly 0.5 keeps both", 0.0625f, {kHigh, 0}, {kLower, 0}, 2, 2},
        {"IoU about 0.51 drops the lower", 0.060546875f, {kHigh, 0}, {kLower, 0}, 2, 1},
        {"the same box drops the lower", 0, {kHigh, 0}, {kLower, 0}, 2, 1},
        {"different classes keep both", 0, {kHigh, -9, 0}, {-9, kLower, 0}, 3, 2},
        // Equal class scores pick the first column, so both queries are class 0 here.
        {"equal maxima take the first class", 0, {kHigh, kHigh, 0}, {kLower, -9, 0}, 3, 1},
        {"disjoint boxes keep both", 0.25f, {kHigh, 0}, {kLower, 0}, 2, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(survivors(c.shift, c.first, c.second, c.width), c.kept) << c.name;
}

TEST(Decode, ResultIsOrderedByConfidenceStably) {
    Raw raw;
    raw.query({1.0f, 0}, {0.1f, 0.1f, 0.03125f, 0.03125f});
    raw.query({kHigh, 0}, {0.3f, 0.3f, 0.03125f, 0.03125f});
    raw.query({1.0f, 0}, {0.5f, 0.5f, 0.03125f, 0.03125f});
    auto r = decode(raw);
    ASSERT_TRUE(r && r->size() == 3);
    EXPECT_EQ((*r)[0].cx, 192);
    EXPECT_EQ((*r)[1].cx, 64) << "equal scores keep query order";
    EXPECT_EQ((*r)[2].cx, 320);
}

TEST(Decode, SizeLimitsDropBoxesAfterSuppression) {
    Raw raw;
    raw.query({kHigh, 0}, {0.5f, 0.5f, 0.03125f, 0.015625f});        // 20 x 10: ratio 2
    raw.query({kLower, 0}, {0.2f, 0.2f, 0.00390625f, 0.00390625f});  // 2.5 x 2.5: area 6.25
    raw.query({1.0f, 0}, {0.8f, 0.8f, 0.03125f, 0.0234375f});        // 20 x 15: kept
    auto r = decode(raw);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].area, 300);
}

TEST(BoxLimits, AreaAndAspect) {
    struct Case {
        double w, h;
        bool passes;
    };
    const Case cases[] = {{3, 5, true}, {3, 4.9, false}, {9, 5, true},   {9.1, 5, false},
                          {5, 9, true}, {5, 9.1, false}, {15, 1, false}, {30, 0.5, false}};
    for (const auto& c : cases) EXPECT_EQ(box_passes(c.w, c.h), c.passes) << c.w << "x" << c.h;
}

TEST(CropMapping, IntoTheFrameLetterbox) {
    using namespace analysis::geometry;
    auto frame = frame_geometry(1920, 1080);
    auto plan = plan_passes(frame, std::vector<Point>{{100, 200}, {540, 200}, {540, 400}, {100, 400}}, true).at(0);
    ASSERT_TRUE(plan.crop);
    Detection on_crop{320, 300, 400, 0.8, 310, 290, 330, 310, std::nullopt};
    auto m = map_crop(on_crop, *plan.crop, frame);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->cx, 320);
    EXPECT_EQ(m->cy, 290);
    EXPECT_EQ(m->x1, 315);
    EXPECT_EQ(m->y1, 285);
    EXPECT_EQ(m->x2, 325);
    EXPECT_EQ(m->y2, 295);
    // The crop shrinks by about 0.485 on its way back, so 20 pixels become about 9.7, and 9.7 x
    // 9.7 is about 94.
    EXPECT_EQ(m->area, 94) << "from the unrounded mapped corners, not 10 x 10";
    EXPECT_EQ(m->conf, 0.8);
    EXPECT_EQ(m->pass, Pass::Crop);

    Detection tiny{313, 300, 49, 0.8, 310, 297, 317, 304, std::nullopt};  // about 3.4 x 3.4 once mapped
    // 7 x 7 would pass on the crop itself, but the mapped area of about 11.5 is below 15, so the
    // limits must be applied after mapping.
    EXPECT_FALSE(map_crop(tiny, *plan.crop, frame));
}

}  // namespace
