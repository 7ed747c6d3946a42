#pragma once
// The decoder thread's most recent decoded frame. Its pixels are shared with the workers that
// prepare the grid times it serves, and stay valid for them after the next frame replaces it. A
// frame whose reader converts on demand is converted when a worker first reads it, so frames that
// serve no grid time are never converted; lent pixels are copied (only the region the passes read).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "analysis/decode/copy_region.hpp"
#include "analysis/decode/decoder.hpp"
#include "analysis/model/preprocess.hpp"

namespace analysis::decode {

// The region of one frame that the passes read; view() may be called from any thread.
class HeldPixels {
public:
    HeldPixels(const decoder::DecodedFrame& frame, const Region& region);
    // The region's pixels: origin the region's, frame size the whole frame's. Throws
    // std::runtime_error when the picture cannot be converted.
    preprocess::FrameView view();

private:
    std::mutex mu_;
    std::shared_ptr<decoder::FramePixels> source_;  // the reader's picture, converted on the first view()
    std::optional<preprocess::FrameView> view_;
    std::vector<std::uint8_t> copy_;
    Region region_;
    int frame_width_ = 0;
    int frame_height_ = 0;
};

class HeldFrame {
public:
    // Replaces the held frame with `region` of `frame`.
    void take(const decoder::DecodedFrame& frame, const Region& region);

    std::int64_t pts() const { return pts_; }
    const std::optional<std::int64_t>& duration() const { return duration_; }
    const std::shared_ptr<HeldPixels>& pixels() const { return pixels_; }

private:
    std::shared_ptr<HeldPixels> pixels_;
    std::int64_t pts_ = 0;
    std::optional<std::int64_t> duration_;
};

}  // namespace analysis::decode
