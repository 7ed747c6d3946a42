#pragma once
// Encoder and decoder kinds and the ffmpeg arguments that select them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "export/colour.hpp"

namespace exporter {

enum class EncoderBackend : std::uint8_t {
    Nvenc = 0,
    QuickSync = 1,
    Amf = 2,
    VideoToolbox = 3,
    Vaapi = 4,
    Software = 5
};

// ffmpeg's encoder for the codec on that backend ("h264_nvenc", "libx265", ...).
std::string encoder_for(OutputCodec codec, EncoderBackend backend);
// The backend's label in log lines ("NVIDIA NVENC", "software, fallback", ...).
std::string backend_label(EncoderBackend backend);

struct EncoderKind {
    OutputCodec codec = OutputCodec::H264;
    EncoderBackend backend = EncoderBackend::Software;

    // "{label} ({encoder})", e.g. "Apple VideoToolbox (h264_videotoolbox)".
    std::string name() const;
    bool operator==(const EncoderKind&) const = default;
};

enum class DecoderKind : std::uint8_t { VideoToolbox = 0, Cuda = 1, D3d11va = 2, Vaapi = 3, Software = 255 };

// "-hwaccel" and the hwaccel name for a hardware decoder; nothing for Software.
std::vector<std::string> input_args(DecoderKind kind);
// The decoder in log lines: "software", or "hardware ({hwaccel})".
std::string decoder_label(DecoderKind kind);

// The value of the segment's "-vf": the pixel format the encoder takes.
std::string encoder_input_filter(OutputCodec codec, EncoderBackend backend);

// The global arguments a backend needs before the input: VA-API's render device (the first
// /dev/dri/renderD* node, else renderD128) for "hwupload" and the encoder; nothing otherwise.
std::vector<std::string> encoder_device_args(EncoderBackend backend);

// The video encoder's arguments; without a bitrate, the backend's fixed quality.
std::vector<std::string> encoder_args(OutputCodec codec, EncoderBackend backend, std::optional<std::uint64_t> bitrate);

}  // namespace exporter
