#pragma once
// On-demand pictures for the preparation tests: small uniform frames whose conversion can be held
// back per picture until the test opens it, slowed down, or made to fail; they count their
// conversions, overlapping conversions and how many of them are alive.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "analysis/decode/decoder.hpp"

namespace testing_support {

class GatedPictures {
public:
    static constexpr int kWidth = 8;
    static constexpr int kHeight = 6;

    enum class Conversion {
        Ready,  // converts at once
        Held,   // waits until open(id)
        Slow,   // takes a few milliseconds
        Fails,  // throws std::runtime_error("cannot convert picture {id}")
    };

    // A picture of uniform `shade` (B, G and R), known to the test as `id`.
    std::shared_ptr<analysis::decoder::FramePixels> make(int id, int shade, Conversion conversion) {
        return std::make_shared<Picture>(*this, id, shade, conversion);
    }

    // Lets picture `id` finish converting (also before it started).
    void open(int id) {
        const std::lock_guard lock(mu_);
        open_.insert(id);
        cv_.notify_all();
    }
    void open_all() {
        const std::lock_guard lock(mu_);
        all_open_ = true;
        cv_.notify_all();
    }
    // Waits until the conversion of picture `id` has begun.
    void wait_started(int id) {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return started_.contains(id); });
    }

    int conversions() const {
        const std::lock_guard lock(mu_);
        return conversions_;
    }
    // Conversions of one picture that ran at the same time (a handle is for one thread at a time).
    int overlaps() const {
        const std::lock_guard lock(mu_);
        return overlaps_;
    }
    int alive() const {
        const std::lock_guard lock(mu_);
        return alive_;
    }
    int most_alive() const {
        const std::lock_guard lock(mu_);
        return most_alive_;
    }

private:
    class Picture final : public analysis::decoder::FramePixels {
    public:
        Picture(GatedPictures& owner, int id, int shade, Conversion conversion)
            : owner_(owner),
              id_(id),
              conversion_(conversion),
              bytes_(static_cast<std::size_t>(kWidth * kHeight) * 4, static_cast<std::uint8_t>(shade)) {
            for (std::size_t i = 3; i < bytes_.size(); i += 4) bytes_[i] = 255;
            const std::lock_guard lock(owner_.mu_);
            owner_.most_alive_ = std::max(owner_.most_alive_, ++owner_.alive_);
        }
        ~Picture() override {
            const std::lock_guard lock(owner_.mu_);
            --owner_.alive_;
        }

        analysis::preprocess::FrameView view() override {
            {
                std::unique_lock lock(owner_.mu_);
                ++owner_.conversions_;
                if (++inside_ > 1) ++owner_.overlaps_;
                owner_.started_.insert(id_);
                owner_.cv_.notify_all();
                if (conversion_ == Conversion::Held)
                    owner_.cv_.wait(lock, [&] { return owner_.all_open_ || owner_.open_.contains(id_); });
            }
            if (conversion_ == Conversion::Slow) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            {
                const std::lock_guard lock(owner_.mu_);
                --inside_;
            }
            if (conversion_ == Conversion::Fails)
                throw std::runtime_error("cannot convert picture " + std::to_string(id_));
            analysis::preprocess::FrameView v;
            v.data = bytes_.data();
            v.width = v.frame_width = kWidth;
            v.height = v.frame_height = kHeight;
            v.stride = static_cast<std::size_t>(kWidth) * 4;
            return v;
        }

    private:
        GatedPictures& owner_;
        int id_;
        Conversion conversion_;
        std::vector<std::uint8_t> bytes_;
        int inside_ = 0;  // under the owner's lock
    };

    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::set<int> open_;
    std::set<int> started_;
    bool all_open_ = false;
    int conversions_ = 0;
    int overlaps_ = 0;
    int alive_ = 0;
    int most_alive_ = 0;
};

}  // namespace testing_support
