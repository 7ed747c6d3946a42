#pragma once
// How the export handles colour, decided once per export from the probe.
#include <cstdint>
#include <optional>
#include <string>

#include "export/probe.hpp"

namespace exporter {

enum class OutputCodec : std::uint8_t { H264 = 0, Hevc = 1 };

struct ColorPlan {
    std::string primaries;  // -color_primaries and x265's colorprim
    std::string transfer;   // -color_trc and x265's transfer
    std::string matrix;     // -colorspace and x265's colormatrix
    std::optional<std::string> master_display;
    std::optional<std::string> max_cll;
    bool hdr = false;               // HEVC 10-bit output with the source's colours
    bool convert_to_bt709 = false;  // SDR source whose matrix is converted to BT.709

    // HDR sources keep their colours; everything else becomes BT.709.
    static ColorPlan for_source(const Probe& probe);

    OutputCodec codec() const { return hdr ? OutputCodec::Hevc : OutputCodec::H264; }
};

}  // namespace exporter
