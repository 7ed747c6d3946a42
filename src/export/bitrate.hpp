#pragma once
// The bit rate the export's encoders aim for.
#include <cstdint>
#include <optional>

#include "export/colour.hpp"
#include "export/probe.hpp"

namespace exporter {

// Bits per second to aim for: the source's video bit rate (×1.5 when H.264 replaces a more
// efficient codec) capped by a bits-per-pixel budget; absent means fixed-quality encoding.
std::optional<std::uint64_t> target_bitrate(const Probe& probe, OutputCodec codec);

}  // namespace exporter
