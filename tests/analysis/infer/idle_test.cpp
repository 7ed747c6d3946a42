/*
 * Checks the decision whether a frame's detections count as a hit for idle sampling. Detections
 * first pass the play area and confidence filter; with static objects ignored, each one left is
 * then compared with a memory of known spots. A spot seen too often is stationary and no longer
 * makes a hit, and a spot unseen for longer than the keep-alive is forgotten. The detector carries
 * this memory from one observe call to the next, so the order of the calls matters.
 */
#include "analysis/infer/idle.hpp"

#include <gtest/gtest.h>

#include "analysis/protocol/run_request.hpp"

namespace {

using namespace analysis;
using analysis::idle::IdleHitDetector;

// The box reaches 5 px to each side of the centre; the tests here vary only the centre and the
// confidence.
rfdetr::Detection at(double cx, double cy, double conf = 0.9) {
    return {cx, cy, 100, conf, cx - 5, cy - 5, cx + 5, cy + 5, geometry::Pass::Full};
}

struct Step {
    std::vector<rfdetr::Detection> detections;
    double t;
    bool hit;
};

// The hit is checked at every step, the ignored count and the number of spots only after the last
// one.
struct Sequence {
    const char* name;
    double keep_alive;
    std::vector<Step> steps;
    std::uint64_t static_ignored;
    std::size_t spots;
};

TEST(IdleHits, SequenceTable) {
    const auto p = at(100, 100);
    // Four sightings of a spot are hits and the fifth is ignored. With a keep-alive of 1, going
    // from 3 to 4 keeps the spot, while going from 2 to 3.5 drops it and counting starts again at
    // one. A distance of 6 px still matches; (5, 4) is about 6.4 px away and does not. With two
    // sightings per frame the count is 4 after two frames, so both in the third are ignored. One
    // detection that is not stationary is enough for a hit.
    const Sequence cases[] = {
        {"fifth sighting at one spot is ignored",
         10,
         {{{p}, 0, true}, {{p}, 1, true}, {{p}, 2, true}, {{p}, 3, true}, {{p}, 4, false}, {{p}, 5, false}},
         2,
         1},
        {"a gap equal to the keep-alive keeps the spot",
         1,
         {{{p}, 0, true}, {{p}, 1, true}, {{p}, 2, true}, {{p}, 3, true}, {{p}, 4, false}},
         1,
         1},
        {"a longer gap forgets it",
         1,
         {{{p}, 0, true}, {{p}, 1, true}, {{p}, 2, true}, {{p}, 3.5, true}, {{p}, 4, true}},
         0,
         1},
        {"6 px away matches",
         10,
         {{{p}, 0, true}, {{p}, 0, true}, {{p}, 0, true}, {{p}, 0, true}, {{at(106, 100)}, 0, false}},
         1,
         1},
        {"(5, 4) away is a new spot",
         10,
         {{{p}, 0, true}, {{p}, 0, true}, {{p}, 0, true}, {{p}, 0, true}, {{at(105, 104)}, 0, true}},
         0,
         2},
        {"a stationary and a fresh candidate in one frame",
         10,
         {{{p}, 0, true}, {{p}, 1, true}, {{p}, 2, true}, {{p}, 3, true}, {{p, at(300, 300)}, 4, true}},
         1,
         2},
        {"two sightings of one spot in one frame both count",
         10,
         {{{p, at(101, 101)}, 0, true}, {{p, at(99, 100)}, 1, true}, {{p, p}, 2, false}},
         2,
         1},
        {"an empty frame is no hit and still forgets", 1, {{{p}, 0, true}, {{}, 5, false}}, 0, 0},
        {"earlier frames within the keep-alive keep the spot",
         1,
         {{{p}, 10, true}, {{p}, 9, true}, {{p}, 10, true}, {{p}, 9.5, true}, {{p}, 11, false}},
         1,
         1},
    };
    for (const auto& c : cases) {
        // A new detector for each sequence, since spots left from the one before would change the
        // counts.
        IdleHitDetector d(std::nullopt, c.keep_alive, 0.5, true);
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(d.observe(c.steps[i].detections, c.steps[i].t), c.steps[i].hit) << c.name << ", step " << i;
        EXPECT_EQ(d.static_ignored, c.static_ignored) << c.name;
        EXPECT_EQ(d.spots.size(), c.spots) << c.name;
    }
}

TEST(IdleHits, SpotsNeverMoveAndTheirTimeNeverGoesBack) {
    IdleHitDetector d(std::nullopt, 5, 0.5, true);
    d.observe({at(100, 100)}, 3);
    // 4 px away, so it matches and raises the count, but neither the spot's place nor its later
    // time changes.
    d.observe({at(104, 100)}, 2);
    ASSERT_EQ(d.spots.size(), 1u);
    EXPECT_EQ(d.spots[0].x, 100);
    EXPECT_EQ(d.spots[0].last_seen, 3);
    EXPECT_EQ(d.spots[0].count, 2u);
    // Had the spot followed the sighting at 104, this one would be only 5 px off and would match.
    d.observe({at(109, 100)}, 4);  // 9 px from the spot's first place: a new spot
    EXPECT_EQ(d.spots.size(), 2u);
}

TEST(IdleHits, TheOldestSpotMakesRoomForTheSixtyFifth) {
    IdleHitDetector d(std::nullopt, 100, 0.5, true);
    std::vector<rfdetr::Detection> row;
    // Neighbours are 10 px apart, beyond the 6 px that match, so each becomes a spot of its own.
    for (int i = 0; i < 64; ++i) row.push_back(at(i * 10, 0));
    EXPECT_TRUE(d.observe(row, 0));
    ASSERT_EQ(d.spots.size(), 64u);
    EXPECT_TRUE(d.observe({at(600, 600)}, 1));
    ASSERT_EQ(d.spots.size(), 64u);
    // The spot at x 0 was the first one stored and has gone. The keep-alive of 100 rules out
    // expiry as the cause.
    EXPECT_EQ(d.spots.front().x, 10);
    EXPECT_EQ(d.spots.back().x, 600);
    EXPECT_TRUE(d.observe({at(0, 0)}, 2)) << "the evicted spot is unknown again";
    EXPECT_EQ(d.spots.size(), 64u);
    // This shows that (0, 0) was stored anew: it pushed out the spot at 10, whereas a known spot
    // would have pushed out none.
    EXPECT_EQ(d.spots.front().x, 20);
}

TEST(IdleHits, AreaAndConfidenceFilter) {
    // An L-shaped (concave) play area.
    const std::vector<geometry::Point> ell{{0, 0}, {200, 0}, {200, 100}, {100, 100}, {100, 200}, {0, 200}};
    struct Case {
        const char* name;
        std::optional<std::vector<geometry::Point>> area;
        rfdetr::Detection detection;
        bool counts;
    };
    // The notch at (150, 150) lies within the area's bounding box, so only a real polygon test
    // turns it down. Three points are too few to act as an area. A confidence equal to the minimum
    // is accepted.
    const Case cases[] = {
        {"inside the long arm", ell, at(50, 150), true},
        {"inside the short arm", ell, at(150, 50), true},
        {"in the notch", ell, at(150, 150), false},
        {"outside", ell, at(300, 50), false},
        {"three points filter nothing", std::vector<geometry::Point>{{0, 0}, {10, 0}, {10, 10}}, at(300, 300), true},
        {"no area filters nothing", std::nullopt, at(300, 300), true},
        {"conf equal to the minimum", std::nullopt, at(1, 1, 0.6), true},
        {"conf below the minimum", std::nullopt, at(1, 1, 0.59), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(idle::accepted({c.detection}, c.area, 0.6).size(), c.counts ? 1u : 0u) << c.name;
        for (bool ignore : {false, true}) {
            IdleHitDetector d(c.area, 10, 0.6, ignore);
            EXPECT_EQ(d.observe({c.detection}, 0), c.counts) << c.name;
            // A rejected detection must leave no spot, or objects outside the area would use up
            // places in the memory.
            EXPECT_EQ(d.spots.size(), ignore && c.counts ? 1u : 0u) << c.name << " touches the memory";
        }
    }
    // The middle detection falls in the notch and is dropped; the other two are not re-sorted by
    // confidence.
    auto kept = idle::accepted({at(50, 150, 0.7), at(150, 150), at(150, 50, 0.8)}, ell, 0.6);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].conf, 0.7) << "candidates keep their order";
    EXPECT_EQ(kept[1].conf, 0.8);
}

TEST(IdleHits, WithoutIgnoringStaticsTheMemoryStaysEmpty) {
    IdleHitDetector d(std::nullopt, 10, 0.5, false);
    // Ten sightings go well past the four that would count if static objects were ignored.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(d.observe({at(100, 100)}, i));
    EXPECT_FALSE(d.observe({}, 11));
    EXPECT_TRUE(d.spots.empty());
    EXPECT_EQ(d.static_ignored, 0u);
}

TEST(IdleHits, BuiltFromTheRequest) {
    run::RunRequest r;
    r.area_polygon = std::vector<geometry::Point>{{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    r.idle_keep_alive_sec = 2.5;
    r.idle_hit_min_conf = 0.7;
    r.idle_ignore_static = true;
    IdleHitDetector d(r);
    EXPECT_EQ(d.play_area->size(), 4u);
    EXPECT_EQ(d.keep_alive_sec, 2.5);
    EXPECT_EQ(d.min_conf, 0.7);
    EXPECT_TRUE(d.ignore_static);
    EXPECT_TRUE(d.spots.empty());
    EXPECT_EQ(d.static_ignored, 0u);
}

}  // namespace
