/*
 * Checks how one frame's prepared passes become a single list of detections. infer_inputs runs the
 * passes in order through a runner, decodes each raw output, maps crop results back into the frame
 * and merges everything by confidence. It also records the times of each pass, and the first pass
 * that fails ends the frame with its error.
 */
#include "analysis/infer/infer_inputs.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace analysis;
using geometry::Pass;

// A type of the test's own: infer_inputs needs only these members of a raw output and an infer
// method on the runner.
struct Raw {
    std::vector<float> logits;
    std::vector<float> boxes;
    std::size_t logit_width = 2;
};

// Answers each call with the next scripted outcome.
struct ScriptedRunner {
    // Used up from the front, so it must hold an outcome for each expected call; reading the front
    // of an empty deque is undefined.
    std::deque<std::expected<Raw, std::string>> script;
    int calls = 0;
    std::expected<Raw, std::string> infer(std::span<const float>) {
        ++calls;
        auto next = script.front();
        script.pop_front();
        return next;
    }
};

// One 20x20 ball at (cx, cy) of the 640 canvas with the given logit.
Raw ball(float logit, float cx = 0.5f, float cy = 0.5f) { return Raw{{logit, 0}, {cx, cy, 0.03125f, 0.03125f}, 2}; }

struct Fixture {
    geometry::FrameGeometry frame = geometry::frame_geometry(1920, 1080);
    std::vector<preprocess::PreparedPass> passes(bool crop_only) {
        // The area is given on the 640 canvas and its centre is (320, 300), which the crop checks
        // below rely on.
        auto plans = geometry::plan_passes(
            frame, std::vector<geometry::Point>{{100, 200}, {540, 200}, {540, 400}, {100, 400}}, crop_only);
        std::vector<preprocess::PreparedPass> out;
        // The first pass gets 1.5 and the second 2.5, so a mix-up of the two would be noticed.
        double pre = 1.5;
        for (auto& p : plans) out.push_back({p, {}, pre++});
        return out;
    }
};

TEST(InferInputs, MergesPassesByConfidenceWithFullFirstOnTies) {
    struct Case {
        const char* name;
        float full_logit, crop_logit;
        std::vector<Pass> order;
    };
    const Case cases[] = {
        {"equal conf", 2.0f, 2.0f, {Pass::Full, Pass::Crop}},
        {"crop higher", 1.0f, 2.0f, {Pass::Crop, Pass::Full}},
        {"full higher", 2.0f, 1.0f, {Pass::Full, Pass::Crop}},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The full pass runs first and takes the first outcome. Its ball sits at a quarter of the
        // width, 0.25 * 640 = 160, to tell it from the crop's ball in the centre.
        ScriptedRunner runner{{ball(c.full_logit, 0.25f), ball(c.crop_logit)}};
        auto r = run::infer_inputs(runner, f.passes(false), f.frame);
        ASSERT_TRUE(r) << r.error();
        ASSERT_EQ(r->detections.size(), 2u) << c.name;
        for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(r->detections[i].pass, c.order[i]) << c.name;
        const auto& full = r->detections[c.order[0] == Pass::Full ? 0 : 1];
        EXPECT_EQ(full.cx, 160) << "full-pass detections are not mapped";
        const auto& crop = r->detections[c.order[0] == Pass::Crop ? 0 : 1];
        EXPECT_EQ(crop.cx, 320) << "crop-pass detections are mapped into the frame";
        // The 1920x1080 frame shrinks to 640x360 with a band of 140 above it, so canvas y 300 is
        // (300 - 140) * 3 = 480 in the frame.
        EXPECT_EQ(crop.cy, 300) << "the centre of the crop, frame y 480";
    }
}

TEST(InferInputs, TimingsPerPass) {
    Fixture f;
    ScriptedRunner both{{ball(2), ball(2)}};
    auto r = run::infer_inputs(both, f.passes(false), f.frame);
    ASSERT_TRUE(r);
    const auto& t = r->timings;
    EXPECT_EQ(t.pre_full, 1.5);
    EXPECT_EQ(t.pre_crop, 2.5);
    // These four are measured while running, so only their presence and sign can be checked.
    for (const auto* v : {&t.run_full, &t.dec_full, &t.run_crop, &t.dec_crop}) {
        ASSERT_TRUE(v->has_value());
        EXPECT_GE(**v, 0.0);
    }
    // Preparation, run and decoding for each of two passes; times that are not set are left out of
    // the JSON.
    EXPECT_EQ(to_json(t).size(), 6u);
    EXPECT_FALSE(t.frame_wait || t.preview || t.delivery);

    ScriptedRunner crop_only{{ball(2)}};
    auto c = run::infer_inputs(crop_only, f.passes(true), f.frame);
    ASSERT_TRUE(c);
    json keys = to_json(c->timings);
    EXPECT_EQ(keys.size(), 3u);
    EXPECT_TRUE(keys.contains("preCrop") && keys.contains("runCrop") && keys.contains("decCrop"));

    // The script is empty because without passes the runner must not be called at all.
    ScriptedRunner none;
    auto e = run::infer_inputs(none, {}, f.frame);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->detections.empty());
    EXPECT_TRUE(to_json(e->timings).empty());
    EXPECT_EQ(none.calls, 0);
}

// The call count shows where the frame ended: after a failure in the first pass the second is not
// run. A failure in the second, in running or decoding, gives up the first pass's detections as
// well.
TEST(InferInputs, AFailingPassEndsTheFrameWithItsText) {
    struct Case {
        const char* name;
        std::deque<std::expected<Raw, std::string>> script;
        int calls;
        std::string error;
    };
    const Case cases[] = {
        {"first pass fails in the runtime",
         {std::unexpected("Run failed: bad input"), ball(2)},
         1,
         "Run failed: bad input"},
        {"second pass fails in the runtime", {ball(2), std::unexpected("boom")}, 2, "boom"},
        {"second pass cannot be decoded",
         {ball(2), Raw{{1}, {0.5f, 0.5f, 0.1f, 0.1f}, 1}},
         2,
         "RF-DETR logits must have at least 2 columns; got width 1"},
    };
    for (const auto& c : cases) {
        Fixture f;
        ScriptedRunner runner{c.script};
        auto r = run::infer_inputs(runner, f.passes(false), f.frame);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
        EXPECT_EQ(runner.calls, c.calls) << c.name;
    }
}

}  // namespace
