#pragma once
// A FrameReader that replays a script: per open of the file, a list of frames (uniform BGRA
// pictures whose shade names them) ending in the end of the stream, an interruption or a failure.
#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/decode/decoder.hpp"

namespace testing_support {

struct ScriptFrame {
    ScriptFrame(std::int64_t p, std::optional<std::int64_t> d, int s, int w = 8, int h = 6)
        : pts(p), duration(d), shade(s), width(w), height(h) {}

    std::int64_t pts;
    std::optional<std::int64_t> duration;
    int shade;  // every B, G and R byte of the picture; below 0: a pattern, see pattern_byte
    int width;
    int height;
};

struct ScriptOpen {
    enum class End { Stream, Interrupted, Failed };
    ScriptOpen(std::vector<ScriptFrame> f, End e = End::Stream, std::string m = {})
        : frames(std::move(f)), end(e), message(std::move(m)) {}

    std::vector<ScriptFrame> frames;
    End end;
    std::string message;
};

// The bytes of a patterned frame: every pixel and channel differs from its neighbours.
inline std::uint8_t pattern_byte(int x, int y, int channel) {
    return static_cast<std::uint8_t>((x * 7 + y * 13 + channel * 71) % 251);
}

// Pixels handed out for conversion on demand; counts the conversions, which fail when `fails`.
class ScriptedPixels final : public analysis::decoder::FramePixels {
public:
    ScriptedPixels(std::vector<std::uint8_t> bytes, analysis::preprocess::FrameView shape,
                   std::atomic<int>& conversions, bool fails = false)
        : bytes_(std::move(bytes)), shape_(shape), conversions_(conversions), fails_(fails) {}
    analysis::preprocess::FrameView view() override {
        ++conversions_;
        if (fails_) throw std::runtime_error("cannot convert a decoded picture to BGRA");
        analysis::preprocess::FrameView v = shape_;
        v.data = bytes_.data();
        return v;
    }

private:
    std::vector<std::uint8_t> bytes_;
    analysis::preprocess::FrameView shape_;
    std::atomic<int>& conversions_;
    bool fails_;
};

class ScriptedReader : public analysis::decoder::FrameReader {
public:
    explicit ScriptedReader(std::vector<ScriptOpen> opens) : opens_(std::move(opens)) {}
    // One open that hands out `frames`, then the end of the stream.
    explicit ScriptedReader(std::vector<ScriptFrame> frames) : opens_{ScriptOpen(std::move(frames))} {}

    analysis::decoder::VideoInfo info{"scripted", std::nullopt, std::nullopt};
    std::vector<double> starts;            // the start asked for, per open
    std::vector<std::int64_t> offered;     // every pts handed to the callback
    bool on_demand = false;                // hand out pixels to convert on demand, not lent ones
    std::atomic<int> conversions = 0;      // on-demand conversions asked for (from the preparing threads)
    std::set<std::int64_t> unconvertible;  // pts of the on-demand pictures whose conversion fails

    analysis::decoder::DecodeResult decode(const std::string&, const std::atomic<bool>& stop,
                                           const analysis::decoder::OnFrame& on_frame, double start) override {
        starts.push_back(start);
        if (next_ >= opens_.size()) return info;
        const ScriptOpen& open = opens_[next_++];
        for (const ScriptFrame& f : open.frames) {
            if (stop.load()) return info;
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(f.width * f.height) * 4);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                const int px = static_cast<int>(i / 4) % f.width, py = static_cast<int>(i / 4) / f.width;
                const int ch = static_cast<int>(i % 4);
                pixels[i] = ch == 3        ? 255
                            : f.shade >= 0 ? static_cast<std::uint8_t>(f.shade)
                                           : pattern_byte(px, py, ch);
            }
            analysis::decoder::DecodedFrame frame;
            frame.pts = f.pts;
            frame.duration = f.duration;
            frame.view.data = pixels.data();
            frame.view.width = frame.view.frame_width = f.width;
            frame.view.height = frame.view.frame_height = f.height;
            frame.view.stride = static_cast<std::size_t>(f.width) * 4;
            if (on_demand) {
                frame.view.data = nullptr;
                frame.pixels =
                    std::make_shared<ScriptedPixels>(pixels, frame.view, conversions, unconvertible.contains(f.pts));
                frame.view.stride = 0;
            }
            offered.push_back(f.pts);
            if (!on_frame(frame)) return info;
        }
        switch (open.end) {
            case ScriptOpen::End::Interrupted:
                return std::unexpected(analysis::decoder::DecodeError::interrupted(open.message));
            case ScriptOpen::End::Failed: return std::unexpected(analysis::decoder::DecodeError(open.message));
            case ScriptOpen::End::Stream: break;
        }
        return info;
    }

private:
    std::vector<ScriptOpen> opens_;
    std::size_t next_ = 0;
};

}  // namespace testing_support
