#pragma once
// The frame decoder's interface: a reader walks the first video track of a file and hands each
// decoded frame, as BGRA pixels with its presentation time, to a callback.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "analysis/preprocess.hpp"

namespace analysis::decoder {

// One decoded frame; `view` borrows the reader's buffer and is valid only during the callback.
struct DecodedFrame {
    std::int64_t pts = 0;                    // presentation time, whole microseconds
    std::optional<std::int64_t> duration;    // whole microseconds, when known
    preprocess::FrameView view;              // BGRA, origin 0,0, region = whole frame
};

struct DecodeError {
    enum class Kind { Interrupted, Failed };
    Kind kind = Kind::Failed;
    std::string message;

    DecodeError() = default;
    DecodeError(Kind k, std::string text) : kind(k), message(std::move(text)) {}
    DecodeError(std::string text) : kind(Kind::Failed), message(std::move(text)) {}  // NOLINT: a plain text is a final failure
    DecodeError(const char* text) : DecodeError(std::string(text)) {}                // NOLINT

    static DecodeError interrupted(std::string text) { return {Kind::Interrupted, std::move(text)}; }
    bool is_interrupted() const { return kind == Kind::Interrupted; }
};

// What a reader reports about the video when it ends without error.
struct VideoInfo {
    std::string description;                   // e.g. "FFmpeg (h264) 1920x1080 30.00 fps"
    std::optional<std::int64_t> declared_end;  // end of the track as its container declares it, µs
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
    virtual DecodeResult decode(const std::string& path, const std::atomic<bool>& stop,
                                const OnFrame& on_frame, double start) = 0;
};

}  // namespace analysis::decoder
