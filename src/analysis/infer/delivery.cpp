/*
 * Takes finished frames from a channel, completes each one's preview image and timings, and sends
 * them on in batches. Each frame is drawn on, encoded and timed before it joins the pending batch,
 * so a batch holds only complete outputs. The receive call waits at most one batch interval, which
 * lets the loop send a partly filled batch even when no further frame arrives.
 */
#include "analysis/infer/delivery.hpp"

#include "analysis/infer/preview.hpp"
#include "analysis/protocol/run_events.hpp"
#include "util/base64.hpp"
#include "util/elapsed.hpp"

namespace analysis::run {
namespace {

constexpr std::size_t kMaxBoxes = 5;

void finish_frame(Delivery& d, const std::optional<std::vector<geometry::Point>>& area, const DeliveryHooks& hooks) {
    const auto start = hooks.now();
    if (d.preview) {
        draw_preview(*d.preview, d.output.detections, area);
        if (auto jpeg = hooks.encode(*d.preview)) {
            // A failed encoding leaves both the image and its timing unset, and the frame is still
            // delivered.
            d.output.preview_jpeg =
                util::base64_encode(std::string_view(reinterpret_cast<const char*>(jpeg->data()), jpeg->size()));
            d.output.timings.preview = util::elapsed_ms(start, hooks.now());
        }
        d.preview.reset();
    }
    d.output.timings.delivery = util::elapsed_ms(start, hooks.now());
}

}  // namespace

void draw_preview(std::vector<std::uint8_t>& raster, const std::vector<rfdetr::Detection>& detections,
                  const std::optional<std::vector<geometry::Point>>& area) {
    for (std::size_t i = 0; i < detections.size() && i < kMaxBoxes; ++i) {
        const auto& d = detections[i];
        infer::draw_box(raster, d.x1, d.y1, d.x2, d.y2);
    }
    // The outline is drawn after the boxes, so it covers them where they cross; fewer than 4
    // points draw nothing.
    if (area && area->size() >= 4) {
        std::vector<std::pair<double, double>> vertices;
        vertices.reserve(area->size());
        for (const auto& p : *area) vertices.emplace_back(p.x, p.y);
        infer::draw_outline(raster, vertices);
    }
}

void delivery_loop(util::Receiver<Delivery> deliveries, std::optional<std::vector<geometry::Point>> area,
                   app::ChannelPtr channel, DeliveryHooks hooks) {
    // Filled in before the first use below, since calling an empty std::function throws.
    if (!hooks.now) hooks.now = [] { return std::chrono::steady_clock::now(); };
    if (!hooks.encode) hooks.encode = infer::encode_jpeg;

    std::vector<FrameOutput> pending;
    auto last_flush = hooks.now();
    bool done = false;
    while (!done) {
        Delivery d;
        switch (deliveries.recv_for(d, kBatchInterval)) {
            case util::RecvStatus::Ok:
                finish_frame(d, area, hooks);
                pending.push_back(std::move(d.output));
                break;
            case util::RecvStatus::Closed: done = true; break;
            default: break;
        }
        if (pending.empty()) continue;
        const auto now = hooks.now();
        // The cast drops fractions, so 99.9 ms counts as 99 and isn't due yet. `last_flush`
        // doesn't move while nothing is pending, so the first frame after a quiet spell of 100 ms
        // or more goes out at once, alone.
        const bool due = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_flush) >= kBatchInterval;
        if (pending.size() >= kMaxBatch || done || due) {
            emit_event(channel, results_event(pending));
            pending.clear();
            last_flush = hooks.now();
        }
    }
}

}  // namespace analysis::run
