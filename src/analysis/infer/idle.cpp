/*
 * Reduces a frame's detections to one yes or no, whether the frame is a hit. Area and confidence
 * filtering come first; when statics are ignored, the survivors are matched against spots
 * remembered from earlier calls, so the answer depends on the order of calls.
 */
#include "analysis/infer/idle.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/protocol/run_request.hpp"

namespace analysis::idle {

namespace {

// Even-odd rule over the polygon's edges (i, j), j being the point before i.
bool inside(const std::vector<geometry::Point>& poly, double cx, double cy) {
    bool in = false;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& pi = poly[i];
        const auto& pj = poly[j];
        // The first test is true only when the edge crosses the height cy, so pi.y and pj.y differ
        // and the division cannot be by zero.
        if ((pi.y > cy) != (pj.y > cy) && cx < pi.x + (cy - pi.y) * (pj.x - pi.x) / (pj.y - pi.y)) in = !in;
    }
    return in;
}

}  // namespace

std::vector<rfdetr::Detection> accepted(const std::vector<rfdetr::Detection>& detections,
                                        const std::optional<std::vector<geometry::Point>>& play_area, double min_conf) {
    const bool filter = play_area && play_area->size() >= 4;
    std::vector<rfdetr::Detection> out;
    for (const auto& d : detections) {
        if (filter && !inside(*play_area, d.cx, d.cy)) continue;
        if (d.conf >= min_conf) out.push_back(d);
    }
    return out;
}

IdleHitDetector::IdleHitDetector(const run::RunRequest& request)
    : IdleHitDetector(request.area_polygon, request.idle_keep_alive_sec, request.idle_hit_min_conf,
                      request.idle_ignore_static) {}

IdleHitDetector::IdleHitDetector(std::optional<std::vector<geometry::Point>> area, double keep_alive,
                                 double min_confidence, bool ignore)
    : play_area(std::move(area)), keep_alive_sec(keep_alive), min_conf(min_confidence), ignore_static(ignore) {}

bool IdleHitDetector::observe(const std::vector<rfdetr::Detection>& detections, double t) {
    const auto candidates = accepted(detections, play_area, min_conf);
    if (!ignore_static) return !candidates.empty();

    // The time distance is absolute because back-filled frames are observed after the later probe
    // that triggered them.
    std::erase_if(spots, [&](const Spot& s) { return std::abs(t - s.last_seen) > keep_alive_sec; });
    bool hit = false;
    for (const auto& d : candidates) {
        // A spot keeps the position of its first detection, so slow drift beyond kSpotRadius
        // starts a new spot with a fresh count.
        auto it = std::find_if(spots.begin(), spots.end(),
                               [&](const Spot& s) { return std::hypot(s.x - d.cx, s.y - d.cy) <= kSpotRadius; });
        if (it == spots.end()) {
            // At the limit the spot created first goes, even if it was seen recently.
            if (spots.size() >= kMaxSpots) spots.erase(spots.begin());
            spots.push_back(Spot{d.cx, d.cy, t, 0});
            it = spots.end() - 1;
        }
        it->count += 1;
        it->last_seen = std::max(it->last_seen, t);
        // The first four sightings of a spot are hits; from the fifth on they only raise
        // static_ignored.
        if (it->count >= kStationaryCount) ++static_ignored;
        else hit = true;
    }
    return hit;
}

}  // namespace analysis::idle
