/*
 * Holds a decoded frame by reference and converts it on the first view(), using a converter leased
 * from a shared pool. The converter's output buffer backs the returned view unless the track is
 * turned, in which case a separate upright copy does. Dropping the picture returns the converter
 * for another one to use.
 */
#include "analysis/decode/pending_picture.hpp"

#include <stdexcept>

extern "C" {
#include <libavutil/frame.h>
}

namespace analysis::decoder_ffmpeg {
namespace {

// Idle converters kept for reuse; more than this many pictures are rarely converted at once.
constexpr std::size_t kKeptIdle = 16;

class PendingPicture final : public decoder::FramePixels {
public:
    // The clone shares the frame's buffers and copies no pixels. If it fails, frame_ is null and
    // view() throws.
    PendingPicture(const AVFrame& frame, std::shared_ptr<ConverterPool> pool, const decode::Orientation& orientation)
        : frame_(av_frame_clone(&frame)), pool_(std::move(pool)), orientation_(orientation) {}
    ~PendingPicture() override {
        av_frame_free(&frame_);
        // Only a picture that was converted holds a converter. Its buffer may be overwritten by
        // the next lease, so views must not be used past this point.
        if (converter_) pool_->give_back(std::move(converter_));
    }
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;

    preprocess::FrameView view() override {
        // Held through the conversion, so simultaneous first callers wait for one result instead
        // of converting twice.
        const std::lock_guard lock(mu_);
        if (!converter_) {
            std::unique_ptr<BgraConverter> c = pool_->lease();
            if (!frame_ || !c->convert(*frame_)) {
                // The converter goes back and converter_ stays empty, so a later view() tries
                // again.
                pool_->give_back(std::move(c));
                throw std::runtime_error("cannot convert a decoded picture to BGRA");
            }
            converter_ = std::move(c);
            av_frame_free(&frame_);  // the decoder's buffer goes back as soon as it is converted
            if (!orientation_.identity()) turn_upright();
        }
        preprocess::FrameView v;
        // An identity orientation leaves upright_ empty, and the converter's buffer is then served
        // directly.
        const bool turned = !upright_.empty();
        v.data = turned ? upright_.data() : converter_->data();
        v.width = turned ? upright_width_ : static_cast<int>(converter_->width());
        v.height = turned ? upright_height_ : static_cast<int>(converter_->height());
        v.stride = turned ? static_cast<std::size_t>(upright_width_) * 4 : converter_->stride();
        v.frame_width = v.width;
        v.frame_height = v.height;
        return v;
    }

private:
    void turn_upright() {
        const int w = static_cast<int>(converter_->width());
        const int h = static_cast<int>(converter_->height());
        upright_width_ = orientation_.upright_width(w, h);
        upright_height_ = orientation_.upright_height(w, h);
        // Rows are packed without padding: a 1080 pixel wide upright picture has a stride of 4320
        // bytes.
        upright_.resize(static_cast<std::size_t>(upright_width_) * 4 * static_cast<std::size_t>(upright_height_));
        decode::orient_bgra(converter_->data(), w, h, converter_->stride(), orientation_, upright_.data(),
                            static_cast<std::size_t>(upright_width_) * 4);
    }

    std::mutex mu_;
    AVFrame* frame_;
    std::shared_ptr<ConverterPool> pool_;
    decode::Orientation orientation_;
    std::unique_ptr<BgraConverter> converter_;
    std::vector<std::uint8_t> upright_;  // the upright picture of a turned track
    int upright_width_ = 0;
    int upright_height_ = 0;
};

}  // namespace

std::unique_ptr<BgraConverter> ConverterPool::lease() {
    {
        // The lock covers only the list, so building a new converter does not hold up other
        // threads.
        const std::lock_guard lock(mu_);
        if (!idle_.empty()) {
            std::unique_ptr<BgraConverter> c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    // One slice thread: pictures convert in parallel with each other instead.
    return std::make_unique<BgraConverter>(1);
}

void ConverterPool::give_back(std::unique_ptr<BgraConverter> converter) {
    const std::lock_guard lock(mu_);
    // With 16 already idle, the converter is not stored and is destroyed with the parameter.
    if (idle_.size() < kKeptIdle) idle_.push_back(std::move(converter));
}

std::shared_ptr<decoder::FramePixels> pending_picture(const AVFrame& frame, std::shared_ptr<ConverterPool> pool,
                                                      const decode::Orientation& orientation) {
    return std::make_shared<PendingPicture>(frame, std::move(pool), orientation);
}

}  // namespace analysis::decoder_ffmpeg
