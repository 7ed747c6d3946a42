#pragma once
// Converts decoded video frames to packed 32-bit BGRA with the source's own colour matrix and
// range. The scaler is rebuilt whenever the frame size or pixel format changes; it works on
// horizontal slices in parallel, with the same bytes for any thread count.
#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" {
struct AVFrame;
struct SwsContext;
}

namespace analysis::decoder_ffmpeg {

class BgraConverter {
public:
    // `threads` slice threads of the scaler; 0 picks one per core.
    explicit BgraConverter(int threads = 0) : threads_(threads) {}
    ~BgraConverter();
    BgraConverter(const BgraConverter&) = delete;
    BgraConverter& operator=(const BgraConverter&) = delete;

    // Whether `frame` holds a picture in a format the scaler reads.
    static bool convertible(const AVFrame& frame);

    // Converts `frame`; false when the frame cannot be converted (no image, unknown format).
    bool convert(const AVFrame& frame);

    const std::uint8_t* data() const { return buffer_.get(); }
    std::size_t width() const { return width_; }
    std::size_t height() const { return height_; }
    std::size_t stride() const { return stride_; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };

    bool rebuild(int width, int height, int format);

    int threads_ = 0;
    SwsContext* sws_ = nullptr;
    int src_w_ = 0, src_h_ = 0, src_fmt_ = -1;  // what the scaler was last built for
    int matrix_ = -1;
    bool full_range_ = false;
    std::unique_ptr<std::uint8_t, Free> buffer_;
    std::size_t capacity_ = 0;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    std::size_t stride_ = 0;
};

}  // namespace analysis::decoder_ffmpeg
