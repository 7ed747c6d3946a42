#include "analysis/held_frame.hpp"

#include <algorithm>
#include <cstring>

namespace analysis::run {

void HeldFrame::take(const decoder::DecodedFrame& frame, const Region& region) {
    const std::size_t row_bytes = static_cast<std::size_t>(region.width) * 4;
    pixels_.resize(row_bytes * static_cast<std::size_t>(region.height));
    const preprocess::FrameView& src = frame.view;
    for (int r = 0; r < region.height; ++r) {
        const std::uint8_t* from = src.data + static_cast<std::size_t>(region.y + r) * src.stride +
                                   static_cast<std::size_t>(region.x) * 4;
        std::memcpy(pixels_.data() + static_cast<std::size_t>(r) * row_bytes, from, row_bytes);
    }
    region_ = region;
    frame_width_ = src.frame_width;
    frame_height_ = src.frame_height;
    pts_ = frame.pts;
    duration_ = frame.duration;
}

preprocess::FrameView HeldFrame::view() const {
    preprocess::FrameView v;
    v.data = pixels_.data();
    v.width = region_.width;
    v.height = region_.height;
    v.stride = static_cast<std::size_t>(region_.width) * 4;
    v.origin_x = region_.x;
    v.origin_y = region_.y;
    v.frame_width = frame_width_;
    v.frame_height = frame_height_;
    return v;
}

}  // namespace analysis::run
