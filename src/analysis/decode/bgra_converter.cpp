/*
 * Turns a decoded frame into BGRA rows in a buffer that is reused from frame to frame. Each
 * conversion checks the frame, rebuilds the scaler if size or format changed, sets the colour
 * details if needed, and then scales from a reference to the source into the buffer. The scaler,
 * its remembered settings and the buffer are shared state, so a later conversion overwrites the
 * pixels of an earlier one.
 */
#include "analysis/decode/bgra_converter.hpp"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace analysis::decoder_ffmpeg {
namespace {

// The "j" formats are the plain ones at full range; the scaler warns about them and wants the
// range given explicitly instead.
AVPixelFormat unjpeg(AVPixelFormat f, bool& full_range) {
    // The flag is only ever raised, never cleared, so a full range already taken from the frame's
    // own tag survives the default case.
    switch (f) {
        case AV_PIX_FMT_YUVJ420P: full_range = true; return AV_PIX_FMT_YUV420P;
        case AV_PIX_FMT_YUVJ422P: full_range = true; return AV_PIX_FMT_YUV422P;
        case AV_PIX_FMT_YUVJ444P: full_range = true; return AV_PIX_FMT_YUV444P;
        case AV_PIX_FMT_YUVJ440P: full_range = true; return AV_PIX_FMT_YUV440P;
        case AV_PIX_FMT_YUVJ411P: full_range = true; return AV_PIX_FMT_YUV411P;
        default: return f;
    }
}

int matrix_of(const AVFrame& frame) {
    switch (frame.colorspace) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_BT470BG:
        case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        // Without a matrix handled above, the height decides: 576 lines or fewer get BT.601, more
        // get BT.709, so 720 lines count as HD.
        default: return frame.height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

}  // namespace

void BgraConverter::Free::operator()(std::uint8_t* p) const { av_free(p); }

BgraConverter::~BgraConverter() { sws_freeContext(sws_); }

// The options must be set between allocation and init. On failure `sws_` is left null, which makes
// the next convert() try again.
bool BgraConverter::rebuild(int width, int height, int format) {
    sws_freeContext(sws_);
    sws_ = sws_alloc_context();
    if (!sws_) return false;
    const bool set = av_opt_set_int(sws_, "srcw", width, 0) >= 0 && av_opt_set_int(sws_, "srch", height, 0) >= 0 &&
                     av_opt_set_int(sws_, "src_format", format, 0) >= 0 &&
                     av_opt_set_int(sws_, "dstw", width, 0) >= 0 && av_opt_set_int(sws_, "dsth", height, 0) >= 0 &&
                     av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_BGRA, 0) >= 0 &&
                     av_opt_set_int(sws_, "sws_flags", SWS_BILINEAR | SWS_FULL_CHR_H_INT, 0) >= 0 &&
                     av_opt_set_int(sws_, "threads", threads_, 0) >= 0;
    if (!set || sws_init_context(sws_, nullptr, nullptr) < 0) {
        sws_freeContext(sws_);
        sws_ = nullptr;
        return false;
    }
    return true;
}

bool BgraConverter::convertible(const AVFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0 || frame.format < 0 || !frame.data[0]) return false;
    bool full_range = false;
    return sws_isSupportedInput(unjpeg(static_cast<AVPixelFormat>(frame.format), full_range)) > 0;
}

bool BgraConverter::convert(const AVFrame& frame) {
    if (!convertible(frame)) return false;
    bool full_range = frame.color_range == AVCOL_RANGE_JPEG;
    const AVPixelFormat src = unjpeg(static_cast<AVPixelFormat>(frame.format), full_range);

    const bool rebuilt = !sws_ || frame.width != src_w_ || frame.height != src_h_ || src != src_fmt_;
    if (rebuilt && !rebuild(frame.width, frame.height, src)) {
        // No convertible frame has width 0, so the remembered size cannot match a scaler that was
        // never built.
        src_w_ = 0;
        return false;
    }
    src_w_ = frame.width;
    src_h_ = frame.height;
    src_fmt_ = src;
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(src);
    const int matrix = matrix_of(frame);
    // RGB sources have no YUV matrix to set. A rebuilt scaler has lost its earlier details, so
    // they are set again even when matrix and range are unchanged.
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && (rebuilt || matrix != matrix_ || full_range != full_range_)) {
        // The destination range is full (1). Brightness is 0, and contrast and saturation are 1.0
        // in 16.16 fixed point, which is 65536.
        sws_setColorspaceDetails(sws_, sws_getCoefficients(matrix), full_range ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        matrix_ = matrix;
        full_range_ = full_range;
    }

    width_ = static_cast<std::size_t>(frame.width);
    height_ = static_cast<std::size_t>(frame.height);
    // Rows are padded to a multiple of 64 bytes: width 100 needs 400 bytes and gets 448, width
    // 1920 needs 7680 and gets exactly that. Readers must step by stride(), not by width * 4.
    stride_ = (width_ * 4 + 63) / 64 * 64;
    const std::size_t need = stride_ * height_;
    // The buffer only grows; a smaller frame reuses it. After a failed allocation the capacity is
    // 0, so the next frame tries again.
    if (need > capacity_) {
        buffer_.reset(static_cast<std::uint8_t*>(av_malloc(need)));
        capacity_ = buffer_ ? need : 0;
        if (!buffer_) return false;
    }
    // The frame interface is the one that runs the slice threads; it writes into our buffer
    // through a reference that frees nothing.
    AVFrame* dst = av_frame_alloc();
    if (!dst) return false;
    dst->width = frame.width;
    dst->height = frame.height;
    dst->format = AV_PIX_FMT_BGRA;
    dst->data[0] = buffer_.get();
    dst->linesize[0] = static_cast<int>(stride_);
    dst->buf[0] = av_buffer_create(
        buffer_.get(), need, [](void*, std::uint8_t*) {}, nullptr, 0);
    // The clone shares the picture data but has its own header, so its format can be changed
    // without touching the caller's frame.
    AVFrame* src_frame = av_frame_clone(&frame);
    bool ok = dst->buf[0] && src_frame;
    if (ok) {
        src_frame->format = src;  // the plain twin of a "j" format, as the scaler was built for
        ok = sws_scale_frame(sws_, dst, src_frame) >= 0;
    }
    // Both calls accept a null frame, so a failed clone needs no separate path. Freeing `dst`
    // leaves the pixels in `buffer_`.
    av_frame_free(&src_frame);
    av_frame_free(&dst);
    return ok;
}

}  // namespace analysis::decoder_ffmpeg
