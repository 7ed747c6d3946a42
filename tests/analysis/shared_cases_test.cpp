// The case tables of tests/analysis/cases/, which the in-window engine's tests run as well: the
// same inputs must give the same answers in both engines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "analysis/decode/orientation.hpp"
#include "analysis/decode/sampling_grid.hpp"
#include "analysis/infer/idle.hpp"
#include "analysis/model/geometry.hpp"
#include "analysis/model/rfdetr.hpp"
#include "app/json.hpp"

namespace {

using namespace analysis;

// Runs rows of JSON case tables through the crop geometry, the detection decoder, the idle
// detector, the sampling grid and the orientation code, and compares the answers with the values
// stored beside the inputs. table() parses a file afresh on each call, so the tests share no
// state; a file that can't be opened is reported by name before the parse throws. polygon(),
// detection() and at_points() turn rows into the engine's types, and expect_detection() compares a
// result with a row. SCOPED_TRACE puts the row into the failure text, since many rows run inside
// one test.
json table(const std::string& name) {
    std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/tests/analysis/cases/" + name + ".json");
    EXPECT_TRUE(in) << name;
    return json::parse(in);
}

// A null row means no play area at all and becomes nullopt; an empty list would become an empty
// polygon, which is a different input.
std::optional<std::vector<geometry::Point>> polygon(const json& j) {
    if (j.is_null()) return std::nullopt;
    std::vector<geometry::Point> points;
    for (const auto& p : j) points.push_back({p.at(0).get<double>(), p.at(1).get<double>()});
    return points;
}

// The values are filled in by position, so their order must follow the fields of Detection. A row
// without "conf" gets 0.9. The pass stays empty, which lets the crop mapping test see that
// map_crop sets it.
rfdetr::Detection detection(const json& j) {
    return {j.at("cx"), j.at("cy"), j.at("area"), j.value("conf", 0.9), j.at("x1"),
            j.at("y1"), j.at("x2"), j.at("y2"),   std::nullopt};
}

// Coordinates are read back through to_json, so the key names are checked along with the values,
// and they must match exactly.
void expect_detection(const rfdetr::Detection& got, const json& want) {
    const json j = rfdetr::to_json(got);
    for (const char* key : {"cx", "cy", "area", "x1", "y1", "x2", "y2"})
        EXPECT_EQ(j.at(key).get<double>(), want.at(key).get<double>()) << key;
    // The confidence is compared only when the row states one, and with a tiny tolerance instead
    // of exactly.
    if (want.contains("conf")) {
        EXPECT_NEAR(got.conf, want.at("conf").get<double>(), 1e-12);
    }
}

TEST(SharedCases, CropConstants) {
    const json k = table("geometry").at("cropConstants");
    EXPECT_EQ(k.at("marginFactor").get<double>(), geometry::kMarginFactor);
    EXPECT_EQ(k.at("minMargin").get<double>(), geometry::kMinMargin);
    EXPECT_EQ(k.at("minSide").get<double>(), geometry::kMinCropSide);
    EXPECT_EQ(k.at("maxSide").get<double>(), geometry::kMaxCropSide);
    EXPECT_EQ(k.at("minUsable").get<double>(), geometry::kMinUsable);
}

TEST(SharedCases, FrameGeometry) {
    const json t = table("geometry");
    for (const auto& c : t.at("frames")) {
        SCOPED_TRACE(c.dump());
        auto g = geometry::frame_geometry(c.at("width"), c.at("height"));
        EXPECT_EQ(g.scale, c.at("scale").get<double>());
        EXPECT_EQ(g.offset_x, c.at("offsetX").get<double>());
        EXPECT_EQ(g.offset_y, c.at("offsetY").get<double>());
        // Without a polygon the first plan is the full-frame pass; its dx, dy, dw and dh say where
        // the frame lands in the model input.
        auto full = geometry::plan_passes(g, std::nullopt, false).at(0).geometry;
        EXPECT_EQ(full.dx, c.at("full").at("dx").get<double>());
        EXPECT_EQ(full.dy, c.at("full").at("dy").get<double>());
        EXPECT_EQ(full.dw, c.at("full").at("dw").get<double>());
        EXPECT_EQ(full.dh, c.at("full").at("dh").get<double>());
    }
}

TEST(SharedCases, CropPlans) {
    const json t = table("geometry");
    for (const auto& c : t.at("crops")) {
        auto g = geometry::frame_geometry(c.at("width"), c.at("height"));
        // Every row runs in both modes, because crop-only changes the number of plans but must not
        // change the crop itself.
        for (bool crop_only : {false, true}) {
            SCOPED_TRACE(c.at("name").get<std::string>() + (crop_only ? " (crop only)" : ""));
            auto plans = geometry::plan_passes(g, polygon(c.at("polygon")), crop_only);
            const json& want = c.at("crop");
            // A null crop means that the polygon gives no crop to use. The full pass must then
            // remain even in crop-only mode, or the frame would not be looked at.
            if (want.is_null()) {
                ASSERT_EQ(plans.size(), 1u);
                EXPECT_EQ(plans[0].pass, geometry::Pass::Full);
                continue;
            }
            // With a crop there is one plan in crop-only mode and two otherwise. The crop comes
            // last in both, so back() finds it.
            ASSERT_EQ(plans.size(), crop_only ? 1u : 2u);
            const auto& crop = plans.back();
            ASSERT_TRUE(crop.crop);
            const double w = want.at("w"), h = want.at("h");
            EXPECT_EQ(crop.geometry.sx, want.at("x1").get<double>());
            EXPECT_EQ(crop.geometry.sy, want.at("y1").get<double>());
            EXPECT_EQ(crop.geometry.sw, w);
            EXPECT_EQ(crop.geometry.sh, h);
            // The smaller ratio makes the whole crop fit a 512 square: 640 by 320 gives min(0.8,
            // 1.6) = 0.8, hence 512 by 256. w and h are doubles, so the divisions keep their
            // fractions.
            EXPECT_EQ(crop.crop->crop_scale, std::min(512 / w, 512 / h));
            EXPECT_NEAR(crop.geometry.dy, want.at("dy").get<double>(), 1e-5);
        }
    }
}

TEST(SharedCases, CropMapping) {
    const json t = table("geometry");
    for (const auto& c : t.at("cropMapping")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        auto g = geometry::frame_geometry(c.at("width"), c.at("height"));
        // Crop-only mode puts the crop plan at index 0. The assertion below stops the row if the
        // full pass came back instead, as there would be no crop to map from.
        auto plan = geometry::plan_passes(g, polygon(c.at("polygon")), true).at(0);
        ASSERT_TRUE(plan.crop);
        auto mapped = rfdetr::map_crop(detection(c.at("detection")), *plan.crop, g);
        // A null result says that map_crop must drop the detection, not return a changed one.
        if (c.at("mapped").is_null()) {
            EXPECT_FALSE(mapped);
            continue;
        }
        ASSERT_TRUE(mapped);
        expect_detection(*mapped, c.at("mapped"));
        EXPECT_EQ(mapped->pass, geometry::Pass::Crop);
    }
}

TEST(SharedCases, Decoding) {
    const json t = table("rfdetr");
    for (const auto& c : t.at("decode")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        // The queries are laid end to end in two flat arrays, and the width tells decode how many
        // logits belong to each. Two queries of width 2 give four logits.
        std::vector<float> logits, boxes;
        for (const auto& q : c.at("queries")) {
            for (const auto& v : q.at("logits")) logits.push_back(v.get<float>());
            for (const auto& v : q.at("box")) boxes.push_back(v.get<float>());
        }
        auto r = rfdetr::decode(logits, boxes, c.at("width").get<std::size_t>());
        ASSERT_TRUE(r) << r.error();
        // The sizes must agree before the loop indexes both lists; the order of the detections is
        // part of the answer.
        ASSERT_EQ(r->size(), c.at("detections").size());
        for (std::size_t i = 0; i < r->size(); ++i) expect_detection((*r)[i], c.at("detections").at(i));
    }
    for (const auto& c : t.at("shapes")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        // Only the array lengths matter in these rows. Every logit is -10, too low for a
        // detection, so an accepted shape must give an empty list and a refused one its exact
        // error text.
        std::vector<float> logits(c.at("logits").get<std::size_t>(), -10.0f),
            boxes(c.at("boxes").get<std::size_t>(), 0.25f);
        auto r = rfdetr::decode(logits, boxes, c.at("width").get<std::size_t>());
        if (c.at("error").is_null()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_TRUE(r->empty());
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.at("error").get<std::string>());
        }
    }
    for (const auto& c : t.at("boxLimits"))
        EXPECT_EQ(rfdetr::box_passes(c.at("w"), c.at("h")), c.at("passes").get<bool>()) << c.dump();
}

// Puts a 10 by 10 box around each point, which agrees with the fixed area of 100: the point (50,
// 60) becomes x 45 to 55 and y 55 to 65.
std::vector<rfdetr::Detection> at_points(const json& list) {
    std::vector<rfdetr::Detection> out;
    for (const auto& d : list) {
        const double cx = d.at("cx"), cy = d.at("cy");
        out.push_back({cx, cy, 100, d.value("conf", 0.9), cx - 5, cy - 5, cx + 5, cy + 5, geometry::Pass::Full});
    }
    return out;
}

TEST(SharedCases, IdleHits) {
    const json t = table("idle");
    for (const auto& c : t.at("sequences")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        // Each sequence needs a detector of its own, because observe() builds on the earlier
        // steps; the totals checked after the loop cover the whole sequence.
        idle::IdleHitDetector d(std::nullopt, c.at("keepAliveSec"), 0.5, true);
        std::size_t i = 0;
        for (const auto& step : c.at("steps"))
            EXPECT_EQ(d.observe(at_points(step.at("detections")), step.at("t")), step.at("hit").get<bool>())
                << "step " << i++;
        EXPECT_EQ(d.static_ignored, c.at("staticSuppressed").get<std::uint64_t>());
        EXPECT_EQ(d.spots.size(), c.at("spots").get<std::size_t>());
    }
    for (const auto& c : t.at("area")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        // A fresh detector sees a single detection at time 0, so nothing can count as static yet
        // and both settings must give the same answer.
        for (bool ignore : {false, true}) {
            idle::IdleHitDetector d(polygon(c.at("polygon")), 10, 0.6, ignore);
            EXPECT_EQ(d.observe(at_points(json::array({c.at("detection")})), 0), c.at("counts").get<bool>());
        }
    }
}

// Frame m of a track at `fps` ([num, den]) stored in `timescale`, in whole microseconds.
std::int64_t frame_start_us(std::int64_t m, const json& fps, std::int64_t timescale) {
    const std::int64_t num = fps.at(0), den = fps.at(1);
    const std::int64_t ticks = m * den * timescale / num;  // exact for the tables' timescales
    // Rounds to the nearest microsecond. Frame 1 at 30000/1001 fps in a timescale of 30000 starts
    // at tick 1001, which is 33366.67 and becomes 33367.
    return std::llround(static_cast<double>(ticks) * 1e6 / static_cast<double>(timescale));
}

TEST(SharedCases, EachSamplingTimeTakesTheFrameThatStartsThen) {
    const json t = table("sampling");
    EXPECT_EQ(t.at("toleranceUs").get<double>(), decode::SamplingGrid::kBoundaryUs);
    for (const auto& c : t.at("spans")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        const json& fps = c.at("fps");
        // Rates and start times stay pairs of integers here, so the expected frames are exact,
        // while the grid under test gets the same values as doubles.
        const std::int64_t fn = fps.at(0), fd = fps.at(1);
        const std::int64_t tn = c.at("targetFps").at(0), td = c.at("targetFps").at(1);
        const std::int64_t sn = c.at("startTime").at(0), sd = c.at("startTime").at(1);
        const std::int64_t timescale = c.at("timescale");
        const double duration = c.at("durationSec");
        run::RunRequest r;
        r.start_time = static_cast<double>(sn) / static_cast<double>(sd);
        r.start_frame = c.at("startFrame");
        r.target_fps = static_cast<double>(tn) / static_cast<double>(td);
        r.duration_sec = duration;
        decode::SamplingGrid grid(r);

        // Step k is at sn/sd + k td/tn exactly; the frame on screen then is floor(that x fn/fd).
        const auto expected_frame = [&](std::int64_t k) {
            // Integer division does the floor, as the values are not negative. From 0 s at 15 per
            // second over 30 fps, step 3 gives 90 / 15 = frame 6, on screen at 0.2 s.
            const std::int64_t num = (sn * tn + k * td * sd) * fn, den = sd * tn * fd;
            return num / den;
        };
        // Counts the steps that lie strictly before durationSec, multiplied through by sd * tn to
        // stay in integers. From 0 s at 15 per second, 2 s gives 30 steps, 0 to 29.
        std::int64_t want_count = 0;
        while ((sn * tn + want_count * td * sd) * 1 < static_cast<std::int64_t>(duration) * sd * tn) ++want_count;

        std::int64_t k = 0, wrong = 0;
        // Plays the frames in order, beginning with the one on screen at the start time, until the
        // grid has no steps left.
        for (std::int64_t m = expected_frame(0); !grid.exhausted(); ++m) {
            const double next = static_cast<double>(frame_start_us(m + 1, fps, timescale));
            // A loop, not a single test: one frame can take several steps when the target rate is
            // above the video's, and none when it is below.
            while (grid.due(next)) {
                EXPECT_EQ(grid.index(), r.start_frame + static_cast<std::uint64_t>(k));
                // Every mismatch is counted, but only the first five are printed, so a drifting
                // grid doesn't flood the output.
                if (expected_frame(k) != m && wrong++ < 5)
                    ADD_FAILURE() << "step " << k << " at " << grid.t() << " took frame " << m << ", not "
                                  << expected_frame(k);
                // index() and t() describe the current step, so the grid moves on only after the
                // checks, together with k.
                grid.advance();
                ++k;
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(k, want_count);
    }
}

TEST(SharedCases, DisplayOrientation) {
    const json t = table("orientation");
    for (const auto& c : t.at("cases")) {
        SCOPED_TRACE(c.at("name").get<std::string>());
        std::array<std::int32_t, 9> m{};
        for (std::size_t i = 0; i < 9; ++i) m[i] = c.at("matrix").at(i).get<std::int32_t>();
        const decode::Orientation o = decode::Orientation::from_matrix(m);
        const int w = c.at("stored").at(0), h = c.at("stored").at(1);
        // A quarter turn swaps the sides: 4 by 2 stored becomes 2 by 4 upright.
        const int uw = o.upright_width(w, h), uh = o.upright_height(w, h);
        EXPECT_EQ(uw, c.at("upright").at(0).get<int>());
        EXPECT_EQ(uh, c.at("upright").at(1).get<int>());
        // Each stored pixel carries its own place: B = x, G = y.
        std::vector<std::uint8_t> stored(static_cast<std::size_t>(w * h) * 4, 255);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A byte holds the place only up to 255, so the stored sizes in the table must not
                // exceed 256 on a side.
                stored[(static_cast<std::size_t>(y) * w + x) * 4] = static_cast<std::uint8_t>(x);
                stored[(static_cast<std::size_t>(y) * w + x) * 4 + 1] = static_cast<std::uint8_t>(y);
            }
        std::vector<std::uint8_t> upright(static_cast<std::size_t>(uw * uh) * 4, 0);
        decode::orient_bgra(stored.data(), w, h, static_cast<std::size_t>(w) * 4, o, upright.data(),
                            static_cast<std::size_t>(uw) * 4);
        // The stored top left, top right and bottom left corners. Three are enough to tell every
        // quarter turn and mirror image apart; the table says where each must land.
        const int from[3][2] = {{0, 0}, {w - 1, 0}, {0, h - 1}};
        for (std::size_t k = 0; k < 3; ++k) {
            const int ux = c.at("corners").at(k).at(0), uy = c.at("corners").at(k).at(1);
            const std::uint8_t* px = &upright[(static_cast<std::size_t>(uy) * uw + ux) * 4];
            EXPECT_EQ(px[0], from[k][0]) << "corner " << k;
            EXPECT_EQ(px[1], from[k][1]) << "corner " << k;
        }
        std::size_t unwritten = 0;  // the upright buffer starts with alpha 0; every stored pixel has 255
        // The corners prove the direction only; this pass over the alpha bytes finds any upright
        // pixel that was never filled.
        for (std::size_t i = 3; i < upright.size(); i += 4) unwritten += upright[i] != 255;
        EXPECT_EQ(unwritten, 0u);
    }
}

}  // namespace
