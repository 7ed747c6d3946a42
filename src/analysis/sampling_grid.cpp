/*
 * Samples decoded frames at a fixed rate. The time and index of the next sample live in the object
 * and carry over from one serve call to the next, so a frame can yield several samples, one or
 * none.
 */
#include "analysis/sampling_grid.hpp"

namespace analysis::run {

namespace {
constexpr std::uint64_t kPreviewEvery = 15;
constexpr int kPreviewSize = 640;
}  // namespace

SamplingGrid::SamplingGrid(const RunRequest& request)
    : t_(request.start_time),
      index_(request.start_frame),
      step_(1.0 / request.target_fps),
      duration_sec_(request.duration_sec),
      draw_preview_(request.draw_preview) {}

SamplingGrid::Served SamplingGrid::serve(const preprocess::FrameView& view, const std::vector<geometry::PassPlan>& plan,
                                         const geometry::FrameGeometry& geometry, std::optional<double> end_us,
                                         util::Sender<Prepared>& out, const std::atomic<bool>& stop) {
    // At 10 samples per second from time 0, a frame ending at 250000 µs serves 0, 0.1 and 0.2 s;
    // 0.3 s waits for a later frame. Without an end time the frame serves all samples up to the
    // duration.
    while (t_ < duration_sec_ && (!end_us || t_ * 1e6 < *end_us)) {
        if (stop.load(std::memory_order_relaxed)) return Served::Stopped;
        Prepared p;
        p.index = index_;
        p.t = t_;
        p.passes = preprocess::prepare_passes(plan, view);
        // Goes by the absolute index: a run starting at frame 20 gets its first preview at 30.
        if (draw_preview_ && index_ % kPreviewEvery == 0) p.preview = preprocess::preview_raster(view, kPreviewSize);
        p.geometry = geometry;
        if (!out.send(std::move(p))) return Served::ConsumerGone;
        index_ += 1;
        t_ = t_ + step_;
    }
    return Served::Done;
}

}  // namespace analysis::run
