#pragma once
// Decides whether an inferred frame counts as a hit for idle sampling, optionally ignoring
// detections that keep appearing at the same spot.
#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/model/geometry.hpp"
#include "analysis/model/rfdetr.hpp"

namespace analysis::run {
struct RunRequest;
}

namespace analysis::idle {

inline constexpr std::size_t kMaxSpots = 64;
inline constexpr double kSpotRadius = 6.0;
inline constexpr std::uint32_t kStationaryCount = 5;

struct Spot {
    double x = 0;
    double y = 0;
    double last_seen = 0;
    std::uint32_t count = 0;
};

// Detections whose centre lies inside the play area (even-odd rule; no filter below 4 points)
// and whose conf is at least min_conf, in their order.
std::vector<rfdetr::Detection> accepted(const std::vector<rfdetr::Detection>& detections,
                                        const std::optional<std::vector<geometry::Point>>& play_area, double min_conf);

class IdleHitDetector {
public:
    explicit IdleHitDetector(const run::RunRequest& request);
    IdleHitDetector(std::optional<std::vector<geometry::Point>> play_area, double keep_alive_sec, double min_conf,
                    bool ignore_static);

    // Whether the frame at grid time t is a hit; updates the spot memory when ignoring statics.
    bool observe(const std::vector<rfdetr::Detection>& detections, double t);

    std::vector<Spot> spots;
    std::optional<std::vector<geometry::Point>> play_area;
    double keep_alive_sec = 0;
    double min_conf = 0;
    std::uint64_t static_ignored = 0;
    bool ignore_static = false;
};

}  // namespace analysis::idle
