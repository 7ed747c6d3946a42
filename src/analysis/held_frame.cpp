/*
 * Takes each decoded frame either by copying its region at once or by keeping a shared handle to
 * its pixels, which view() converts and copies on its first call.
 */
#include "analysis/held_frame.hpp"

#include <algorithm>
#include <cstring>

namespace analysis::run {

void HeldFrame::take(const decoder::DecodedFrame& frame, const Region& region) {
    region_ = region;
    frame_width_ = frame.view.frame_width;
    frame_height_ = frame.view.frame_height;
    pts_ = frame.pts;
    duration_ = frame.duration;
    // A handle left by a frame that was never viewed must go, or view() would copy that old frame
    // over this one.
    pending_.reset();
    if (frame.view.data || !frame.pixels) copy(frame.view);
    else pending_ = frame.pixels;
}

void HeldFrame::copy(const preprocess::FrameView& src) {
    const std::size_t row_bytes = static_cast<std::size_t>(region_.width) * 4;
    pixels_.resize(row_bytes * static_cast<std::size_t>(region_.height));
    for (int r = 0; r < region_.height; ++r) {
        const std::uint8_t* from = src.data + static_cast<std::size_t>(region_.y + r) * src.stride +
                                   static_cast<std::size_t>(region_.x) * 4;
        std::memcpy(pixels_.data() + static_cast<std::size_t>(r) * row_bytes, from, row_bytes);
    }
}

preprocess::FrameView HeldFrame::view() {
    if (pending_) {
        // Moving the handle out lets later calls reuse pixels_ and drops this reference once the
        // copy is made.
        const std::shared_ptr<decoder::FramePixels> source = std::move(pending_);
        copy(source->view());
    }
    preprocess::FrameView v;
    // Points into pixels_, so the view holds only until the next copy().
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
