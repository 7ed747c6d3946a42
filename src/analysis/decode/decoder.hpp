#pragma once
// The frame decoder's interface: a reader walks the first video track of a file and hands each
// decoded frame, as BGRA pixels with its presentation time, to a callback.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analysis/model/preprocess.hpp"

namespace analysis::decoder {

// A decoded picture whose BGRA pixels a reader makes only when they are asked for. The handle
// keeps the picture until it is dropped, also after the reader has returned.
class FramePixels {
public:
    virtual ~FramePixels() = default;
    // The whole frame as BGRA, valid as long as this handle; throws std::runtime_error when the
    // picture cannot be converted after all. Handles of one reader may be used on different
    // threads, each handle by one thread at a time.
    virtual preprocess::FrameView view() = 0;
};

// One decoded frame. `view` gives its size (region = whole frame, origin 0,0); a reader either
// lends its BGRA pixels there (valid only during the callback) or leaves `view.data` null and
// hands out `pixels`, converted only when someone needs them.
struct DecodedFrame {
    std::int64_t pts = 0;                  // presentation time, whole microseconds
    std::optional<std::int64_t> duration;  // whole microseconds, when known
    preprocess::FrameView view;
    std::shared_ptr<FramePixels> pixels;

    // The pixels, converting them first when the reader left that for later.
    preprocess::FrameView pixel_view() const { return view.data || !pixels ? view : pixels->view(); }
};

struct DecodeError {
    enum class Kind { Interrupted, Failed };
    Kind kind = Kind::Failed;
    std::string message;

    DecodeError() = default;
    DecodeError(Kind k, std::string text) : kind(k), message(std::move(text)) {}
    DecodeError(std::string text)
        : kind(Kind::Failed), message(std::move(text)) {}              // NOLINT: a plain text is a final failure
    DecodeError(const char* text) : DecodeError(std::string(text)) {}  // NOLINT

    static DecodeError interrupted(std::string text) { return {Kind::Interrupted, std::move(text)}; }
    bool is_interrupted() const { return kind == Kind::Interrupted; }
};

// What a reader reports about the video when it ends without error.
struct VideoInfo {
    std::string description;                     // e.g. "FFmpeg (h264) 1920x1080 30.00 fps"
    std::optional<std::int64_t> declared_end;    // end of the track as its container declares it, µs
    std::optional<std::int64_t> frame_interval;  // nominal time between frames, µs
};

using DecodeResult = std::expected<VideoInfo, DecodeError>;

// Answers true to go on, false to stop reading.
using OnFrame = std::function<bool(const DecodedFrame&)>;

class FrameReader {
public:
    virtual ~FrameReader() = default;
    // Reads from `start` seconds (with one second of pre-roll when start > 0) until the stream
    // ends, `on_frame` answers false, `stop` is seen, or an error.
    virtual DecodeResult decode(const std::string& path, const std::atomic<bool>& stop, const OnFrame& on_frame,
                                double start) = 0;
};

}  // namespace analysis::decoder
