/*
 * Turns a held frame into one preparation job for each grid time that is due, and submits them in
 * grid order. Time and index move on together, after each accepted job.
 */
#include "analysis/decode/sampling_grid.hpp"

namespace analysis::decode {

namespace {
// Counted on the absolute frame index: a run starting at frame 10 draws its first preview at 15.
constexpr std::uint64_t kPreviewEvery = 15;
}  // namespace

SamplingGrid::SamplingGrid(const run::RunRequest& request)
    : t_(request.start_time),
      last_t_(request.start_time),
      index_(request.start_frame),
      step_(1.0 / request.target_fps),
      duration_sec_(request.duration_sec),
      draw_preview_(request.draw_preview) {}

SamplingGrid::Served SamplingGrid::serve(const std::shared_ptr<HeldPixels>& pixels,
                                         const std::shared_ptr<const std::vector<geometry::PassPlan>>& plan,
                                         const geometry::FrameGeometry& geometry, std::optional<double> end_us,
                                         PrepareQueue& queue, const std::atomic<bool>& stop) {
    while (due(end_us)) {
        if (stop.load(std::memory_order_relaxed)) return Served::Stopped;
        PrepareJob job;
        job.index = index_;
        job.t = t_;
        job.preview = draw_preview_ && index_ % kPreviewEvery == 0;
        // Jobs served by the same frame share its pixels and plan through these pointers.
        job.pixels = pixels;
        job.plan = plan;
        job.geometry = geometry;
        switch (queue.submit(std::move(job))) {
            case PrepareQueue::Sent::Ok: break;
            case PrepareQueue::Sent::ConsumerGone: return Served::ConsumerGone;
            case PrepareQueue::Sent::Stopped: return Served::Stopped;
        }
        // Reached only after Ok; otherwise the grid stays at the time being submitted.
        advance();
    }
    return Served::Done;
}

}  // namespace analysis::decode
