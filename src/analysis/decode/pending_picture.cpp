/*
 * Defers the BGRA conversion of decoded pictures and recycles the converters that do it. A picture
 * starts with a reference to the decoder's frame; its first view() leases a converter, converts
 * and swaps the frame reference for the converter, whose output buffer then backs the returned
 * pixels. Dropping the picture returns the converter to the shared pool.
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
    PendingPicture(const AVFrame& frame, std::shared_ptr<ConverterPool> pool)
        : frame_(av_frame_clone(&frame)), pool_(std::move(pool)) {}
    ~PendingPicture() override {
        av_frame_free(&frame_);
        // The next lessee overwrites this buffer, so views taken from the handle end with it.
        if (converter_) pool_->give_back(std::move(converter_));
    }
    PendingPicture(const PendingPicture&) = delete;
    PendingPicture& operator=(const PendingPicture&) = delete;

    preprocess::FrameView view() override {
        const std::lock_guard lock(mu_);
        if (!converter_) {
            std::unique_ptr<BgraConverter> c = pool_->lease();
            // The frame is null if cloning it failed. The converter goes back before the throw,
            // and as `converter_` stays empty a later call tries again.
            if (!frame_ || !c->convert(*frame_)) {
                pool_->give_back(std::move(c));
                throw std::runtime_error("cannot convert a decoded picture to BGRA");
            }
            converter_ = std::move(c);
            av_frame_free(&frame_);  // the decoder's buffer goes back as soon as it is converted
        }
        preprocess::FrameView v;
        v.data = converter_->data();
        v.width = static_cast<int>(converter_->width());
        v.height = static_cast<int>(converter_->height());
        v.stride = converter_->stride();
        v.frame_width = v.width;
        v.frame_height = v.height;
        return v;
    }

private:
    std::mutex mu_;
    AVFrame* frame_;
    std::shared_ptr<ConverterPool> pool_;
    std::unique_ptr<BgraConverter> converter_;
};

}  // namespace

// Never waits for a converter: with none idle it makes a new one, outside the lock.
std::unique_ptr<BgraConverter> ConverterPool::lease() {
    {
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
    // A converter beyond the limit is destroyed here, which caps idle memory but not the number on
    // lease.
    if (idle_.size() < kKeptIdle) idle_.push_back(std::move(converter));
}

std::shared_ptr<decoder::FramePixels> pending_picture(const AVFrame& frame, std::shared_ptr<ConverterPool> pool) {
    return std::make_shared<PendingPicture>(frame, std::move(pool));
}

}  // namespace analysis::decoder_ffmpeg
