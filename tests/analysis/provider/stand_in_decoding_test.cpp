#include <gtest/gtest.h>

#include "analysis/model/rfdetr.hpp"
#include "analysis/provider/model_runner.hpp"
#include "analysis/provider/models.hpp"
#include "analysis/provider/query_scores.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::provider::ModelRunner;
using analysis::provider::Provider;

// The decoys of the stand-in (a shifted twin, an elongated box, a tiny box) all score above the
// threshold, and each is removed by a different decoding stage, leaving the ball alone.
TEST(StandInDecoding, LeavesOneDetectionOnTheBall) {
    testing_support::TempDir cache;
    auto runner = ModelRunner::load_with(testing_support::stand_in_model(), Provider::Cpu, cache.path(), false);
    ASSERT_TRUE(runner) << runner.error();
    struct Case {
        const char* name;
        std::vector<float> frame;
        std::vector<analysis::rfdetr::Detection> detections;
    };
    const Case cases[] = {
        {"benchmark frame", analysis::provider::benchmark_frame(), {{376, 326, 97, 0.909755, 371, 321, 381, 331, {}}}},
        {"white disc", testing_support::disc_frame(70, 255, 100, 200, 6),
         {{126, 251, 225, 0.952376, 118, 243, 133, 258, {}}}},
        {"no disc", testing_support::blank_frame(70), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = runner->infer(c.frame);
        ASSERT_TRUE(out) << out.error();
        auto found = analysis::rfdetr::decode(*out);
        ASSERT_TRUE(found) << found.error();
        ASSERT_EQ(found->size(), c.detections.size());
        for (std::size_t i = 0; i < found->size(); ++i) {
            const auto &got = (*found)[i], &want = c.detections[i];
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

}  // namespace
