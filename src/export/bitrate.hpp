#pragma once
// The bit rate the export's encoders aim for.
#include <cstdint>
#include <optional>

#include "export/colour.hpp"
#include "export/probe.hpp"

namespace exporter {

// Below this many bits per pixel and frame a rate target starves the encoder (its buffer holds
// no key frame: grey or smeared pictures), so the source's rate is not followed. Measured on
// synthetic flat and detailed scenes from 320x180 to 1920x1080 re-encoded at their own rate:
// grey frames up to 0.004, smeared ones (under 35 dB against the source) up to 0.016 at 1280x720
// and above; from 0.02 on no grey frame and at least 35 dB there.
inline constexpr double BITRATE_FLOOR_BITS_PER_PIXEL = 0.02;

// Bits per second to aim for: the source's video bit rate (×1.5 when H.264 replaces a more
// efficient codec) capped by a bits-per-pixel budget; absent means fixed-quality encoding, as for
// a source of unknown rate or one whose rate falls below the floor.
std::optional<std::uint64_t> target_bitrate(const Probe& probe, OutputCodec codec);

// The source's rate is known but below the floor (so target_bitrate is absent).
bool bitrate_below_floor(const Probe& probe, OutputCodec codec);

}  // namespace exporter
