/*
 * Checks the fixed benchmark picture and the scoring built on it: a query's score is its best
 * class sigmoid, a ranking sorts the queries by that score, and reference_scores takes a model
 * file and returns the head of its ranking. The small tests build RawOutputs by hand through
 * rows(), while the ReferenceScores tests load model files and hand over a temporary cache
 * directory. Scores that come out of inference are compared within 1e-5, whereas sigmoids of
 * hand-made logits can be compared exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/provider/models.hpp"
#include "analysis/provider/query_scores.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::provider::benchmark_frame;
using analysis::provider::query_score;
using analysis::provider::RawOutputs;
using analysis::provider::reference_ranking;
using analysis::provider::reference_scores;
using testing_support::TempDir;
using testing_support::test_model;

// Outputs whose logits are the given rows, with one box per row.
RawOutputs rows(std::vector<float> logits, std::size_t width, std::size_t queries) {
    // The boxes alone carry the number of queries, four values each, so the logits may be shorter
    // than queries * width, as the short-logits test needs.
    return RawOutputs{std::move(logits), std::vector<float>(queries * 4, 0.5f), width};
}

TEST(BenchmarkFrame, HoldsPaddingPictureAndDisc) {
    const auto frame = benchmark_frame();
    // Three planes of 512 x 512 floats, one colour channel after another: 3 * 262144 = 786432.
    ASSERT_EQ(frame.size(), 786432u);
    // The expected values repeat the normalisation in float: divide by 255, subtract the mean,
    // divide by the deviation. EXPECT_EQ below needs identical rounding, so another order of
    // operations in the frame code could fail here.
    const float disc = (245.0f / 255.0f - 0.485f) / 0.229f;
    const float picture = (70.0f / 255.0f - 0.485f) / 0.229f;
    const float padding = (114.0f / 255.0f - 0.485f) / 0.229f;
    struct Case {
        int plane, row, col;
        float value;
    };
    // The probes straddle the borders. The disc has its centre at row 260, column 300 and radius
    // 4, so column 304 belongs to it and 305 does not; the picture fills rows 112 to 399, with
    // padding above and below.
    const Case cases[] = {
        {0, 260, 300, disc},
        {0, 260, 304, disc},
        {0, 264, 300, disc},
        {0, 260, 305, picture},
        {0, 0, 0, padding},
        {0, 111, 300, padding},
        {0, 112, 0, picture},
        {0, 399, 511, picture},
        {0, 400, 0, padding},
        {0, 511, 511, padding},
        {1, 260, 300, (245.0f / 255.0f - 0.456f) / 0.224f},
        {2, 0, 0, (114.0f / 255.0f - 0.406f) / 0.225f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame[c.plane * 262144 + c.row * 512 + c.col], c.value) << c.plane << "," << c.row << "," << c.col;
    // Literal values guard the formulas above, since a wrong constant shared by the test and the
    // frame code would otherwise go unseen.
    EXPECT_NEAR(disc, 2.0777, 1e-4);
    EXPECT_NEAR(picture, -0.9192, 1e-4);
    EXPECT_NEAR(padding, -0.1657, 1e-4);
    std::size_t disc_pixels = 0;
    for (std::size_t i = 0; i < 262144; ++i) disc_pixels += frame[i] == disc;
    // 49 is the number of grid points within distance 4 of a centre (dx * dx + dy * dy <= 16), so
    // a disc of another shape fails even if the probed pixels match.
    EXPECT_EQ(disc_pixels, 49u);
}

TEST(QueryScore, IsTheBestClassSigmoidWithoutTheLastColumn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> row;
        std::size_t width;
        float score;
    };
    // Zero is the floor. For -1000 the float exp overflows to infinity and the sigmoid becomes
    // exactly 0. Comparisons with NaN are false, so {nan, 1, 7} at width 3 scores sigmoid(1),
    // about 0.731; the 7 sits in the ignored last column. At width one that column is the only
    // one.
    const Case cases[] = {
        {"last column ignored", {0.0f, 5.0f}, 2, 0.5f},
        {"never below zero", {-1000.0f, 3.0f}, 2, 0.0f},
        {"NaN never wins", {nan, 1.0f, 7.0f}, 3, 1.0f / (1.0f + std::exp(-1.0f))},
        {"width one scores nothing", {9.0f}, 1, 0.0f},
        {"width zero scores nothing", {}, 0, 0.0f},
    };
    for (const auto& c : cases) EXPECT_EQ(query_score(rows(c.row, c.width, 1), 0), c.score) << c.name;
}

TEST(QueryScore, NeverReadsPastShortLogits) {
    // Three boxes but logits for one and a half rows: the missing values count as absent.
    const RawOutputs out = rows({2.0f, 0.0f, 1.0f}, 2, 3);
    // Row 0 is complete and gives sigmoid(2), about 0.881; row 1 has just its class logit and
    // gives sigmoid(1), about 0.731; row 2 has nothing, hence 0.
    EXPECT_GT(query_score(out, 0), 0.8f);
    EXPECT_GT(query_score(out, 1), 0.7f);
    EXPECT_EQ(query_score(out, 2), 0.0f);
}

TEST(ReferenceRanking, SortsByScoreAndKeepsIndexOrderOnTies) {
    // Inverse of the sigmoid, so that the rows can be written as the scores they should yield.
    auto logit = [](float p) { return std::log(p / (1 - p)); };
    const RawOutputs out = rows({logit(0.2f), 0, logit(0.9f), 0, logit(0.2f), 0, logit(0.9f), 0}, 2, 4);
    EXPECT_EQ(reference_ranking(out), (std::vector<std::size_t>{1, 3, 0, 2}));
    // At width one each query scores 0, so the whole ranking is a tie and keeps index order
    // despite the rising logits.
    EXPECT_EQ(reference_ranking(rows({1, 2, 3}, 1, 3)), (std::vector<std::size_t>{0, 1, 2}));
}

TEST(ReferenceScores, RanksTheStandInOnTheBenchmarkFrame) {
    TempDir cache;
    auto top = reference_scores(testing_support::stand_in_model(), cache.path(), 10);
    ASSERT_TRUE(top) << top.error();
    // The disc's object query, its three decoys, then the strongest background queries.
    const std::pair<std::size_t, float> golden[] = {
        {0, 0.934663892f},   {9, 0.921336234f},    {10, 0.913776457f},   {8, 0.896659136f},    {11, 0.0474258736f},
        {77, 0.0469761454f}, {143, 0.0465304740f}, {209, 0.0460888296f}, {275, 0.0456511714f}, {52, 0.0452174768f},
    };
    ASSERT_EQ(top->size(), std::size(golden));
    for (std::size_t i = 0; i < top->size(); ++i) {
        EXPECT_EQ((*top)[i].first, golden[i].first) << "rank " << i;
        // The tolerance cannot hide a swapped rank: even the close background scores lie about
        // 4e-4 apart.
        EXPECT_NEAR((*top)[i].second, golden[i].second, 1e-5) << "rank " << i;
    }

    // The full ranking keeps the tied queries 21 and 33 in index order, next to each other.
    auto all = reference_scores(testing_support::stand_in_model(), cache.path(), 1000);
    ASSERT_TRUE(all) << all.error();
    // A limit above the query count is no error; the 1000 asked for shrink to the model's 300.
    ASSERT_EQ(all->size(), 300u);
    std::size_t at21 = 0;
    while ((*all)[at21].first != 21) ++at21;
    ASSERT_LT(at21 + 1, all->size());
    EXPECT_EQ((*all)[at21 + 1].first, 33u);
    EXPECT_EQ((*all)[at21 + 1].second, (*all)[at21].second);
}

TEST(ReferenceScores, EdgeCases) {
    TempDir cache;
    auto none = reference_scores(testing_support::stand_in_model(), cache.path(), 0);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(none->empty());

    auto four = reference_scores(test_model("v_q4"), cache.path(), 10);
    ASSERT_TRUE(four) << four.error();
    EXPECT_EQ(four->size(), 4u);

    auto w1 = reference_scores(test_model("v_w1"), cache.path(), 300);
    ASSERT_TRUE(w1) << w1.error();
    ASSERT_EQ(w1->size(), 300u);
    // With all scores at 0 the order comes from the index tie-break alone.
    for (std::size_t i = 0; i < w1->size(); ++i) {
        EXPECT_EQ((*w1)[i].first, i);
        EXPECT_EQ((*w1)[i].second, 0.0f);
    }

    auto short_logits = reference_scores(test_model("v_short"), cache.path(), 10);
    ASSERT_FALSE(short_logits);
    EXPECT_EQ(short_logits.error(), "RF-DETR logits and boxes disagree on num_queries: 299 vs 300");

    const auto missing = cache / "absent.onnx";
    auto failed = reference_scores(missing, cache.path(), 10);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "File at `" + missing.string() + "` does not exist");

    auto no_boxes = reference_scores(test_model("v_batch2"), cache.path(), 10);
    ASSERT_FALSE(no_boxes);
    // Only the start of the message is compared, which leaves its details free to change.
    EXPECT_TRUE(no_boxes.error().starts_with("Unexpected model outputs")) << no_boxes.error();
}

}  // namespace
