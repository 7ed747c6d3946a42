#pragma once
// The frame reader on the FFmpeg libraries: libavformat opens the local file, libavcodec decodes
// its first video stream, libswscale turns each picture into BGRA.
#include <atomic>
#include <string>

#include "analysis/decode/decoder.hpp"

namespace analysis::decoder_ffmpeg {

// Reads the first video stream of the local file at the absolute `path` (see FrameReader).
decoder::DecodeResult decode(const std::string& path, const std::atomic<bool>& stop, const decoder::OnFrame& on_frame,
                             double start);

// "{context}: {FFmpeg's text for averror}"; interrupted for I/O errors and time-outs, which a
// reopen may cure, failed otherwise.
decoder::DecodeError reader_error(int averror, const std::string& context);

class Reader final : public decoder::FrameReader {
public:
    decoder::DecodeResult decode(const std::string& path, const std::atomic<bool>& stop,
                                 const decoder::OnFrame& on_frame, double start) override {
        return decoder_ffmpeg::decode(path, stop, on_frame, start);
    }
};

}  // namespace analysis::decoder_ffmpeg
