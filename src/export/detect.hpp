#pragma once
// Which encoder and decoder work on this machine, found by trial runs of ffmpeg and remembered
// for the life of the process (the encoder per output codec, the decoder per source codec and
// pixel format). The caches are never locked while a trial runs.
#include <filesystem>
#include <string>

#include "export/encoders.hpp"
#include "export/probe.hpp"

namespace exporter {

// The first hardware encoder family whose tiny trial encode passes, else Software. Never fails.
EncoderKind detect_best_encoder(const std::filesystem::path& ffmpeg, OutputCodec codec);

// The platform's hardware decoder (VA-API; VideoToolbox on Apple systems) when a short hardware
// decode of the source works cleanly, else Software.
DecoderKind detect_best_decoder(const std::filesystem::path& ffmpeg, const Probe& probe, const std::string& source);

// Forgets every trial result (tests only).
void reset_detection_caches();

}  // namespace exporter
