#pragma once
// The middle of a run: starts the inference workers and the delivery thread, takes the prepared
// frames in order, schedules them on the workers with look-ahead, thins them by idle sampling
// and hands every frame on to delivery strictly in frame order.
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "analysis/decode/prepared.hpp"
#include "analysis/infer/delivery.hpp"
#include "analysis/infer/worker.hpp"
#include "analysis/model/geometry.hpp"
#include "analysis/protocol/run_request.hpp"
#include "app/router.hpp"
#include "util/channel.hpp"

namespace analysis::run {

struct InferenceEnd {
    std::vector<std::string> summary_lines;
    std::uint64_t delivered = 0;
    bool was_stopped = false;
};

// max(1, round(idleStride)), saturating.
std::uint64_t idle_stride_of(const RunRequest& request);
// max(1, round(idleWindowSec x targetFps)) in frames, saturating.
std::int64_t idle_window_of(const RunRequest& request);

// "[PASSES] full+crop; ROI crop 640x360px at (610,402), magnification 0.800" or
// "[PASSES] full (no ROI crop)".
std::string passes_line(const std::vector<geometry::PassPlan>& plans);

struct InferenceSetup {
    util::Receiver<Prepared> prepared;
    std::vector<engine::Session> sessions;    // one worker each; at least one
    engine::SessionList* returned = nullptr;  // every session ends up here, also on errors
    const std::atomic<bool>* stop = nullptr;
    const RunRequest* request = nullptr;
    app::ChannelPtr channel;  // the run's events
    std::uint64_t idle_stride = 1;
    std::int64_t idle_window = 1;
    DeliveryHooks delivery_hooks;
};

// Returns after every thread it started has ended; its own channel ends are dropped first, so a
// decoder blocked on a full prepared-frame channel is released on every path.
std::expected<InferenceEnd, std::string> inference_loop(InferenceSetup setup);

}  // namespace analysis::run
