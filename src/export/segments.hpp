#pragma once
// One interval of the source cut into its own re-encoded MP4 segment: a fast input seek to a
// keyframe at or before the start, then an exact output seek to the start.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "export/colour.hpp"
#include "export/encoders.hpp"

namespace exporter {

struct SeekSplit {
    double coarse = 0;    // where the input is entered (a keyframe, or a whole second)
    double fine = 0;      // how far past that the segment starts
    double duration = 0;  // clamped at 0
};

// Negative or NaN starts and durations count as 0.
SeekSplit seek_split(double start, double duration, const std::vector<double>& keyframes);

struct FrameSpan {
    double start = 0;     // the time of the first frame at or after the start
    double duration = 0;  // the frames whose times fall in [start, start + duration), as a length
};

// The interval as whole frames of a source at `fps`; unchanged (clamped at 0) without a usable
// frame rate (1 to 240).
FrameSpan frame_span(double start, double duration, std::optional<double> fps);

struct SegmentCut {
    std::string source;
    std::filesystem::path output;
    std::optional<std::uint64_t> bitrate;
    const ColorPlan* plan = nullptr;
    EncoderKind encoder;
    DecoderKind decoder = DecoderKind::Software;
    double start = 0;
    double duration = 0;
    const std::vector<double>* keyframes = nullptr;
    std::optional<double> fps;  // the source's frame rate, when known
};

// ffmpeg's argument list for one cut.
std::vector<std::string> segment_args(const SegmentCut& cut);

std::expected<void, std::string> extract_segment(const std::filesystem::path& ffmpeg, const SegmentCut& cut);

// False only when ffprobe reads the segment and finds no stream in it (a cut past the source's
// end gives such a file).
bool segment_has_streams(const std::filesystem::path& ffprobe, const std::filesystem::path& segment);

}  // namespace exporter
