#pragma once
// The delivery thread's body: finishes each frame's preview and sends the frames to the page as
// "results" events of at most 8 frames.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysis/model/geometry.hpp"
#include "analysis/protocol/frame_output.hpp"
#include "app/router.hpp"
#include "util/channel.hpp"

namespace analysis::run {

// A finished frame on its way to the page, with its 640x640 RGB preview raster when it has one.
struct Delivery {
    FrameOutput output;
    std::optional<std::vector<std::uint8_t>> preview;
};

inline constexpr std::size_t kMaxBatch = 8;
inline constexpr std::chrono::milliseconds kBatchInterval{100};

// Seams for tests: the clock that times frames and batches, and the preview encoder (bytes of a
// JPEG, none on failure). Empty members use the steady clock and libjpeg-turbo.
struct DeliveryHooks {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<std::optional<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>&)> encode;
};

// Draws the first five detection boxes, then the play area when it has 4 points or more.
void draw_preview(std::vector<std::uint8_t>& raster, const std::vector<rfdetr::Detection>& detections,
                  const std::optional<std::vector<geometry::Point>>& area);

// Runs until the channel is closed and drained, then sends what is pending and returns. A batch
// goes out when it holds 8 frames, when 100 whole ms have passed since the last one, or at the end;
// an empty batch never does.
void delivery_loop(util::Receiver<Delivery> deliveries, std::optional<std::vector<geometry::Point>> area,
                   app::ChannelPtr channel, DeliveryHooks hooks = {});

}  // namespace analysis::run
