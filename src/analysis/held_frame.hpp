#pragma once
// The decoder thread's copy of the most recent decoded frame: only the region the passes read,
// tightly packed, in one buffer reused from frame to frame. A frame whose reader converts on
// demand is converted and copied when it first serves a grid time, so frames that serve none are
// never converted.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/copy_region.hpp"
#include "analysis/decoder.hpp"
#include "analysis/preprocess.hpp"

namespace analysis::run {

class HeldFrame {
public:
    // Replaces the held frame with `region` of `frame`.
    void take(const decoder::DecodedFrame& frame, const Region& region);

    std::int64_t pts() const { return pts_; }
    const std::optional<std::int64_t>& duration() const { return duration_; }
    // The view over the copy; its origin is the region's, its frame size the whole frame's.
    preprocess::FrameView view();

private:
    void copy(const preprocess::FrameView& src);

    std::shared_ptr<decoder::FramePixels> pending_;  // not yet converted and copied
    std::vector<std::uint8_t> pixels_;
    Region region_;
    int frame_width_ = 0;
    int frame_height_ = 0;
    std::int64_t pts_ = 0;
    std::optional<std::int64_t> duration_;
};

}  // namespace analysis::run
