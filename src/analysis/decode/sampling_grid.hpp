#pragma once
// The run's sampling grid: times startTime, +step, +step, ... (accumulated by addition) below
// durationSec, each served once, in order, by the frame on screen at that time.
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
    bool exhausted() const { return !(t_ < duration_sec_); }

    // Whether serve() with this bound would prepare at least one grid time.
    bool due(std::optional<double> end_us) const { return t_ < duration_sec_ && (!end_us || t_ * 1e6 < *end_us); }

    enum class Served { Done, ConsumerGone, Stopped };
    // Queues on `queue` every grid time below durationSec and, when given, with t x 1e6 below
    // `end_us`, each to be prepared from `pixels` (waiting while too many are in flight).
    Served serve(const std::shared_ptr<HeldPixels>& pixels,
                 const std::shared_ptr<const std::vector<geometry::PassPlan>>& plan,
                 const geometry::FrameGeometry& geometry, std::optional<double> end_us, PrepareQueue& queue,
                 const std::atomic<bool>& stop);

private:
    double t_;
    std::uint64_t index_;
    double step_;
    double duration_sec_;
    bool draw_preview_;
};

}  // namespace analysis::decode
