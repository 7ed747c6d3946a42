/*
 * Keeps one region of a decoded frame readable after the reader's callback has returned. Lent
 * pixels are copied at once; otherwise the reader's handle is kept and the first view() converts
 * through it. Both ways end in a cached view that later calls return.
 */
#include "analysis/decode/held_frame.hpp"

#include <cstring>

namespace analysis::decode {
namespace {

// `region` of the whole-frame view `src`, borrowing its bytes.
preprocess::FrameView region_of(const preprocess::FrameView& src, const Region& region) {
    preprocess::FrameView v;
    // BGRA takes four bytes a pixel: x = 100, y = 50 with a stride of 7680 starts at byte 384400.
    v.data = src.data + static_cast<std::size_t>(region.y) * src.stride + static_cast<std::size_t>(region.x) * 4;
    v.width = region.width;
    v.height = region.height;
    v.stride = src.stride;
    v.origin_x = region.x;
    v.origin_y = region.y;
    v.frame_width = src.frame_width;
    v.frame_height = src.frame_height;
    return v;
}

}  // namespace

HeldPixels::HeldPixels(const decoder::DecodedFrame& frame, const Region& region)
    : region_(region), frame_width_(frame.view.frame_width), frame_height_(frame.view.frame_height) {
    if (!frame.view.data && frame.pixels) {
        source_ = frame.pixels;
        return;
    }
    // Lent pixels live only as long as the reader's callback.
    const preprocess::FrameView lent = region_of(frame.view, region);
    const std::size_t row_bytes = static_cast<std::size_t>(region.width) * 4;
    copy_.resize(row_bytes * static_cast<std::size_t>(region.height));
    for (int r = 0; r < region.height; ++r)
        std::memcpy(copy_.data() + static_cast<std::size_t>(r) * row_bytes,
                    lent.data + static_cast<std::size_t>(r) * lent.stride, row_bytes);
    preprocess::FrameView v = lent;
    v.data = copy_.data();
    // The copy is packed without row padding, so its stride differs from the lent one.
    v.stride = row_bytes;
    view_ = v;
}

preprocess::FrameView HeldPixels::view() {
    // Held during conversion, so threads arriving together wait for one result.
    const std::lock_guard lock(mu_);
    if (!view_) {
        preprocess::FrameView whole = source_->view();
        whole.frame_width = frame_width_;
        whole.frame_height = frame_height_;
        view_ = region_of(whole, region_);
    }
    return *view_;
}

void HeldFrame::take(const decoder::DecodedFrame& frame, const Region& region) {
    pts_ = frame.pts;
    duration_ = frame.duration;
    // A fresh object each time: workers still holding the previous frame keep its pixels.
    pixels_ = std::make_shared<HeldPixels>(frame, region);
}

}  // namespace analysis::decode
