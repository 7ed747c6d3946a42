#pragma once
// Temporary stand-in for the preprocessing module's FrameView until it lands.
#include <cstddef>
#include <cstdint>

namespace analysis::preprocess {

struct FrameView {
    const std::uint8_t* data = nullptr;
    std::size_t width = 0;
    std::size_t height = 0;
    std::size_t stride = 0;
    std::size_t origin_x = 0;
    std::size_t origin_y = 0;
    std::size_t frame_width = 0;
    std::size_t frame_height = 0;
};

}  // namespace analysis::preprocess
