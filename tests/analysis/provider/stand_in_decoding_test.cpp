#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "analysis/model/rfdetr.hpp"
#include "analysis/provider/model_runner.hpp"
#include "analysis/provider/models.hpp"
#include "analysis/provider/query_scores.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::provider::ModelRunner;
using analysis::provider::Provider;
using testing_support::Disc;
using testing_support::discs_frame;

// After a failure the list is empty, which would satisfy the cases that expect no detections; the
// failure recorded here still fails the test.
std::vector<analysis::rfdetr::Detection> detect(ModelRunner& runner, const std::vector<float>& frame) {
    auto out = runner.infer(frame);
    if (!out) {
        ADD_FAILURE() << out.error();
        return {};
    }
    auto found = analysis::rfdetr::decode(*out);
    if (!found) ADD_FAILURE() << found.error();
    return found ? *found : std::vector<analysis::rfdetr::Detection>{};
}

std::optional<ModelRunner> load_stand_in(const testing_support::TempDir& cache) {
    auto runner = ModelRunner::load_with(testing_support::stand_in_model(), Provider::Cpu, cache.path(), false);
    if (!runner) {
        ADD_FAILURE() << runner.error();
        return std::nullopt;
    }
    return std::move(*runner);
}

// The decoys of the stand-in (a shifted twin, an elongated box, a tiny box) all score above the
// threshold, and each is removed by a different decoding stage, leaving the ball alone.
TEST(StandInDecoding, LeavesOneDetectionOnTheBall) {
    // Declared before the runner and so destroyed after it, which keeps the directory in place for
    // as long as the runner exists.
    testing_support::TempDir cache;
    auto runner = load_stand_in(cache);
    ASSERT_TRUE(runner);
    struct Case {
        const char* name;
        std::vector<float> frame;
        std::vector<analysis::rfdetr::Detection> detections;
    };
    // Centres are pixel middles scaled by 1.25. The benchmark disc at column 300, row 260 gives
    // 300.5 * 1.25 = 375.6 and 260.5 * 1.25 = 325.6, hence 376 and 326; the white disc's 100.5 *
    // 1.25 = 125.6 becomes 126.
    const Case cases[] = {
        {"benchmark frame", analysis::provider::benchmark_frame(), {{376, 326, 97, 0.934664, 371, 321, 381, 331, {}}}},
        {"white disc",
         testing_support::disc_frame(70, 255, 100, 200, 6),
         {{126, 251, 225, 0.971450, 118, 243, 133, 258, {}}}},
        {"no disc", testing_support::blank_frame(70), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = detect(*runner, c.frame);
        // Ends the test on a mismatch, so the index into the expected list below stays in range.
        ASSERT_EQ(found.size(), c.detections.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const auto &got = found[i], &want = c.detections[i];
            EXPECT_EQ(got.cx, want.cx);
            EXPECT_EQ(got.cy, want.cy);
            EXPECT_EQ(got.area, want.area);
            EXPECT_NEAR(got.conf, want.conf, 1e-5);
            EXPECT_EQ(got.x1, want.x1);
            EXPECT_EQ(got.y1, want.y1);
            EXPECT_EQ(got.x2, want.x2);
            EXPECT_EQ(got.y2, want.y2);
        }
    }
}

// Every bright object is found on its own, at its centre (within a pixel of the 512 canvas, whose
// pixel (x, y) spans x..x+1), strongest first.
TEST(StandInDecoding, FindsEachBrightObjectAtItsCentre) {
    testing_support::TempDir cache;
    auto runner = load_stand_in(cache);
    ASSERT_TRUE(runner);
    struct Case {
        const char* name;
        std::vector<Disc> discs;
        // Indices into discs: {1, 0} means that the second disc drawn must be reported first.
        std::vector<std::size_t> order;  // the discs found, strongest first
    };
    // Brightness, the optional fourth value, and radius both raise a disc's rank. Against the
    // background of 70, a disc of 215 is still found and one of 211 is not. The edge cases just
    // fit: centre 6 with radius 6 starts at column 0, and 505 + 6 = 511 is the last column.
    const Case cases[] = {
        {"one disc", {{100, 200, 6}}, {0}},
        {"two discs, the brighter first", {{100, 200, 6, 255}, {400, 300, 6, 230}}, {0, 1}},
        {"two discs, the larger first", {{100, 200, 5}, {400, 300, 8}}, {1, 0}},
        {"a dim disc beside a bright one", {{450, 60, 4, 215}, {60, 450, 7, 250}}, {1, 0}},
        {"three discs", {{80, 80, 5, 240}, {430, 90, 6, 250}, {250, 420, 4, 230}}, {1, 0, 2}},
        {"a disc touching the left edge", {{6, 300, 6}}, {0}},
        {"a disc touching the top right corner", {{505, 6, 6}}, {0}},
        {"a disc touching the bottom edge", {{250, 505, 6}}, {0}},
        {"a disc touching the edge beside one inside", {{505, 250, 6}, {200, 250, 6, 240}}, {0, 1}},
        {"nothing bright", {}, {}},
        {"grey just below the threshold", {{200, 200, 6, 211}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = detect(*runner, discs_frame(70, c.discs));
        ASSERT_EQ(found.size(), c.order.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Disc& disc = c.discs[c.order[i]];
            // Back to the canvas and compared with the pixel's middle: for a disc at column 100, a
            // reported 126 becomes 100.8, within 1.0 of 100.5.
            EXPECT_NEAR(found[i].cx / 1.25, disc.cx + 0.5, 1.0) << i;
            EXPECT_NEAR(found[i].cy / 1.25, disc.cy + 0.5, 1.0) << i;
            EXPECT_GT(found[i].conf, 0.5) << i;
        }
    }
}

// A disc cut by the frame's edge is found at the middle of its visible part.
TEST(StandInDecoding, FindsADiscCutByTheEdge) {
    testing_support::TempDir cache;
    auto runner = load_stand_in(cache);
    ASSERT_TRUE(runner);
    const auto found = detect(*runner, discs_frame(70, {{2, 300, 6}, {509, 100, 6}}));
    ASSERT_EQ(found.size(), 2u);
    std::vector<double> xs = {found[0].cx / 1.25, found[1].cx / 1.25};
    // Which of the two is stronger does not matter here, so they are ordered by position.
    std::sort(xs.begin(), xs.end());
    EXPECT_GT(xs[0], 2.5);  // pulled inwards: the visible part spans columns 0 to 8
    // Columns 0 to 8 cover 0..9 with their middle at 4.5, while the drawn centre lies at 2.5.
    EXPECT_LT(xs[0], 5.0);
    EXPECT_GT(xs[1], 507.0);  // columns 503 to 511
    // Columns 503 to 511 cover 503..512 with their middle at 507.5, while the drawn centre lies at
    // 509.5.
    EXPECT_LT(xs[1], 509.5);
}

}  // namespace
