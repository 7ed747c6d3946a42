/*
 * Reduces a display matrix to quarter turns and flips, and rewrites a stored BGRA picture the way
 * it is to be shown. from_matrix() yields entries of -1, 0 or 1, which lets orient_bgra() move
 * whole pixels with integer arithmetic and no resampling.
 */
#include "analysis/decode/orientation.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace analysis::decode {
namespace {

constexpr double kOne = 65536.0;

// -1, 0 or 1 when the 16.16 entry is that close to one of them; 2 otherwise.
int unit(std::int32_t v) {
    // 65536 gives 1, while 46341, about 0.707 from a 45 degree turn, gives 2 and makes
    // from_matrix() fall back to identity.
    const double x = static_cast<double>(v) / kOne;
    for (int u : {-1, 0, 1})
        if (std::abs(x - u) < 1e-3) return u;
    return 2;
}

}  // namespace

Orientation Orientation::from_matrix(std::span<const std::int32_t, 9> m) {
    // The translation entries are ignored, because orient_bgra() works out its own offsets.
    const Orientation o{unit(m[0]), unit(m[1]), unit(m[3]), unit(m[4])};
    const bool units = std::abs(o.a) <= 1 && std::abs(o.b) <= 1 && std::abs(o.c) <= 1 && std::abs(o.d) <= 1;
    const bool straight =
        (o.a != 0 && o.d != 0 && o.b == 0 && o.c == 0) || (o.a == 0 && o.d == 0 && o.b != 0 && o.c != 0);
    return units && straight ? o : Orientation{};
}

void orient_bgra(const std::uint8_t* src, int width, int height, std::size_t stride, const Orientation& o,
                 std::uint8_t* dst, std::size_t dst_stride) {
    // Negative coefficients would give negative positions, so the offsets shift the smallest to 0.
    // For a 4x3 picture with a=0, b=1, c=-1, d=0, ox is 2 and oy is 0: (0,0) lands on (2,0) and
    // (3,2) on (0,3).
    const int ox = -(std::min(0, o.a) * (width - 1) + std::min(0, o.c) * (height - 1));
    const int oy = -(std::min(0, o.b) * (width - 1) + std::min(0, o.d) * (height - 1));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = src + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const int ux = o.a * x + o.c * y + ox;
            const int uy = o.b * x + o.d * y + oy;
            std::memcpy(dst + static_cast<std::size_t>(uy) * dst_stride + static_cast<std::size_t>(ux) * 4,
                        row + static_cast<std::size_t>(x) * 4, 4);
        }
    }
}

}  // namespace analysis::decode
