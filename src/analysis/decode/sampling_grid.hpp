#pragma once
// The run's sampling grid: times startTime, +step, +step, ... (accumulated by addition) below
// durationSec, each served once, in order, by the frame on screen at that time. A time within a
// microsecond of a frame boundary counts as that boundary, so that the rounding of the sums never
// picks the frame before the one that starts there, nor a time just short of durationSec.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/decode/held_frame.hpp"
#include "analysis/decode/prepare_queue.hpp"
#include "analysis/model/geometry.hpp"
#include "analysis/protocol/run_request.hpp"

namespace analysis::decode {

class SamplingGrid {
public:
    explicit SamplingGrid(const run::RunRequest& request);

    double t() const { return t_; }
    std::uint64_t index() const { return index_; }
    double step() const { return step_; }
    bool exhausted() const { return !before(t_, duration_sec_ * 1e6); }

    // Whether the next grid time falls before the end bound (µs, the start of the next frame),
    // that is, whether serve() with this bound would prepare at least one grid time.
    bool due(std::optional<double> end_us) const { return !exhausted() && (!end_us || before(t_, *end_us)); }

    // Moves on to the next grid time without serving this one.
    void advance() {
        last_t_ = t_;
        index_ += 1;
        t_ = t_ + step_;
    }
    // The grid time before the next one (the start time before the first).
    double last_t() const { return last_t_; }

    // How close to a frame boundary a grid time counts as on it.
    static constexpr double kBoundaryUs = 1.0;
    // Whether time `t` (s) lies before the boundary `bound_us`, by more than kBoundaryUs.
    static bool before(double t, double bound_us) { return t * 1e6 < bound_us - kBoundaryUs; }

    enum class Served { Done, ConsumerGone, Stopped };
    // Queues on `queue` every grid time below durationSec and, when given, before `end_us`, each
    // to be prepared from `pixels` (waiting while too many are in flight).
    Served serve(const std::shared_ptr<HeldPixels>& pixels,
                 const std::shared_ptr<const std::vector<geometry::PassPlan>>& plan,
                 const geometry::FrameGeometry& geometry, std::optional<double> end_us, PrepareQueue& queue,
                 const std::atomic<bool>& stop);

private:
    double t_;
    double last_t_;
    std::uint64_t index_;
    double step_;
    double duration_sec_;
    bool draw_preview_;
};

}  // namespace analysis::decode
