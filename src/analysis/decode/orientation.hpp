#pragma once
// The display orientation of a video track: the quarter turns and flips of its display matrix,
// and the upright picture of a stored BGRA frame.
#include <cstddef>
#include <cstdint>
#include <span>

namespace analysis::decode {

// The linear part of a display matrix, each entry -1, 0 or 1: a stored pixel (x, y) is shown at
// (a x + c y, b x + d y), moved back into the picture.
struct Orientation {
    int a = 1;
    int b = 0;
    int c = 0;
    int d = 1;

    bool identity() const { return a == 1 && b == 0 && c == 0 && d == 1; }
    bool swaps_sides() const { return a == 0; }
    int upright_width(int width, int height) const { return swaps_sides() ? height : width; }
    int upright_height(int width, int height) const { return swaps_sides() ? width : height; }

    // From the nine entries of a display matrix (16.16 fixed point in the first two columns). A
    // matrix that is not a quarter turn or a flip of one (a free angle, a scale) gives identity.
    static Orientation from_matrix(std::span<const std::int32_t, 9> matrix);
};

// Writes the upright picture of the `width` x `height` BGRA frame at `src` into `dst`, which
// holds upright_height rows of `dst_stride` bytes.
void orient_bgra(const std::uint8_t* src, int width, int height, std::size_t stride, const Orientation& o,
                 std::uint8_t* dst, std::size_t dst_stride);

}  // namespace analysis::decode
