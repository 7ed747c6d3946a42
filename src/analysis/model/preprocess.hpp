#pragma once
// Frames to model input: the bilinear, normalised letterbox of one pass into a planar 3x512x512
// tensor, and a nearest-neighbour preview of the whole frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/model/geometry.hpp"
#include "util/default_init_allocator.hpp"

namespace util {
class ParallelPool;
}

namespace analysis::preprocess {

inline constexpr std::size_t kSide = 512;
inline constexpr std::size_t kPlane = kSide * kSide;
inline constexpr std::size_t kTensorSize = 3 * kPlane;  // 786,432 floats
inline constexpr std::uint8_t kPadGrey = 114;
inline constexpr float kMean[3] = {0.485f, 0.456f, 0.406f};
inline constexpr float kStd[3] = {0.229f, 0.224f, 0.225f};

// The normalised value of grey 114 per plane (R, G, B), computed in single precision.
std::array<float, 3> padding_values();

// A read-only view of the buffered BGRA pixels of one frame: a region (origin, width, height,
// stride) of a frame of frame_width x frame_height. Borrows the bytes.
struct FrameView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    int origin_x = 0;
    int origin_y = 0;
    int frame_width = 0;
    int frame_height = 0;

    // (R, G, B) of frame pixel (x, y); coordinates are clamped to the frame, then to the region.
    std::array<float, 3> texel(std::int64_t x, std::int64_t y) const;
};

// Fills all 786,432 values of `out` with the pass's model input (planes R, G, B). Rows run on
// `pool` (the process's data-parallel pool when null); the result is the same for any pool.
void letterbox_into(const FrameView& view, const geometry::LetterboxGeometry& g, std::span<float> out,
                    util::ParallelPool* pool = nullptr);

// Model input values; created at their full size without being cleared first.
using Tensor = std::vector<float, util::DefaultInitAllocator<float>>;

// One pass ready for inference.
struct PreparedPass {
    geometry::PassPlan plan;
    Tensor tensor;      // kTensorSize values
    double pre_ms = 0;  // allocation plus fill
};

std::vector<PreparedPass> prepare_passes(const std::vector<geometry::PassPlan>& plans, const FrameView& view,
                                         util::ParallelPool* pool = nullptr);

// size x size RGB of the whole frame, grey 114 outside the frame and outside the buffered region.
std::vector<std::uint8_t> preview_raster(const FrameView& view, int size);

}  // namespace analysis::preprocess
