#include "analysis/model/preprocess.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstring>

#include "util/elapsed.hpp"
#include "util/parallel_pool.hpp"

namespace analysis::preprocess {

std::array<float, 3> padding_values() {
    std::array<float, 3> pad{};
    float grey = static_cast<float>(kPadGrey) / 255.0f;
    for (int ch = 0; ch < 3; ++ch) pad[ch] = (grey - kMean[ch]) / kStd[ch];
    return pad;
}

std::array<float, 3> FrameView::texel(std::int64_t x, std::int64_t y) const {
    assert(frame_width >= 1 && frame_height >= 1 && width >= 1 && height >= 1 && data != nullptr);
    std::int64_t fx = std::clamp<std::int64_t>(x, 0, frame_width - 1);
    std::int64_t fy = std::clamp<std::int64_t>(y, 0, frame_height - 1);
    std::int64_t lx = std::clamp<std::int64_t>(fx - origin_x, 0, width - 1);
    std::int64_t ly = std::clamp<std::int64_t>(fy - origin_y, 0, height - 1);
    const std::uint8_t* p = data + static_cast<std::size_t>(ly) * stride + static_cast<std::size_t>(lx) * 4;
    return {static_cast<float>(p[2]), static_cast<float>(p[1]), static_cast<float>(p[0])};
}

namespace {

static_assert(std::endian::native == std::endian::little, "packed BGRA is read as a little-endian word");

// Where the canvas columns read: for each column, byte offsets of its two taps within a row of the
// buffered region (clamped to the frame, then to the region, as texel() does) and its horizontal
// weight; the columns inside the image form the range [begin, end).
struct Columns {
    std::size_t begin = 0, end = 0;
    std::array<std::size_t, kSide> left{}, right{};
    std::array<float, kSide> wx{};
};

std::size_t region_x(const FrameView& view, std::int64_t x) {
    const std::int64_t fx = std::clamp<std::int64_t>(x, 0, view.frame_width - 1);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(fx - view.origin_x, 0, view.width - 1)) * 4;
}

std::size_t region_y(const FrameView& view, std::int64_t y) {
    const std::int64_t fy = std::clamp<std::int64_t>(y, 0, view.frame_height - 1);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(fy - view.origin_y, 0, view.height - 1)) * view.stride;
}

Columns columns_of(const FrameView& view, const geometry::LetterboxGeometry& g) {
    Columns cols;
    const double ix = g.sw / g.dw;
    for (std::size_t c = 0; c < kSide; ++c) {
        const double fx = static_cast<double>(c) + 0.5;
        if (!(g.dx <= fx && fx < g.dx + g.dw)) continue;
        if (cols.end == 0) cols.begin = c;  // the first column inside
        cols.end = c + 1;
        const double X = g.sx + (fx - g.dx) * ix - 0.5;
        const double fX = std::floor(X);
        const auto X0 = static_cast<std::int64_t>(fX);
        cols.left[c] = region_x(view, X0);
        cols.right[c] = region_x(view, X0 + 1);
        cols.wx[c] = static_cast<float>(X - fX);
    }
    return cols;
}

std::uint32_t pixel_at(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// One channel of a row: the bilinear value of the four taps, rounded half up, clamped and
// normalised as (v / 255 - mean) / std. `shift` picks the channel's byte of the packed BGRA taps.
// Written over the whole row so the compiler can vectorise it; the taps of columns outside the
// image are zero and their values are replaced by the padding afterwards.
void blend_channel(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
                   const std::uint32_t* __restrict c, const std::uint32_t* __restrict d, const float* __restrict wx,
                   float wy, unsigned shift, float mean, float std_dev, float* __restrict out) {
    for (std::size_t i = 0; i < kSide; ++i) {
        const auto fa = static_cast<float>(static_cast<int>((a[i] >> shift) & 0xff));
        const auto fb = static_cast<float>(static_cast<int>((b[i] >> shift) & 0xff));
        const auto fc = static_cast<float>(static_cast<int>((c[i] >> shift) & 0xff));
        const auto fd = static_cast<float>(static_cast<int>((d[i] >> shift) & 0xff));
        const float top = fa + (fb - fa) * wx[i];
        const float bottom = fc + (fd - fc) * wx[i];
        const float v = top + (bottom - top) * wy;
        // clamp(round(v), 0, 255), halves away from zero: the same as rounding the value clamped
        // to [0, 255]; v - trunc(v) is exact in single precision. (Taps in 0..255 and weights in
        // [0, 1) keep v within [0, 255], so the clamp is a guard.)
        const int whole = static_cast<int>(v);
        const int up = v - static_cast<float>(whole) >= 0.5f ? 1 : 0;
        const auto rounded = static_cast<float>(std::clamp(whole + up, 0, 255));
        out[i] = (rounded / 255.0f - mean) / std_dev;
    }
}

void fill_row(const FrameView& view, const geometry::LetterboxGeometry& g, const std::array<float, 3>& pad,
              const Columns& cols, float* planes, std::size_t r) {
    float* rows[3] = {planes + r * kSide, planes + kPlane + r * kSide, planes + 2 * kPlane + r * kSide};
    double fy = static_cast<double>(r) + 0.5;
    if (!(g.dy <= fy && fy < g.dy + g.dh) || cols.begin == cols.end) {
        for (int ch = 0; ch < 3; ++ch) std::fill(rows[ch], rows[ch] + kSide, pad[ch]);
        return;
    }
    double iy = g.sh / g.dh;
    double Y = g.sy + (fy - g.dy) * iy - 0.5;
    double fY = std::floor(Y);
    auto Y0 = static_cast<std::int64_t>(fY);
    auto wy = static_cast<float>(Y - fY);
    const std::uint8_t* top_row = view.data + region_y(view, Y0);
    const std::uint8_t* bottom_row = view.data + region_y(view, Y0 + 1);

    // The packed taps of every column, gathered once for the three channels.
    std::uint32_t a[kSide] = {}, b[kSide] = {}, c[kSide] = {}, d[kSide] = {};
    for (std::size_t i = cols.begin; i < cols.end; ++i) {
        a[i] = pixel_at(top_row + cols.left[i]);
        b[i] = pixel_at(top_row + cols.right[i]);
        c[i] = pixel_at(bottom_row + cols.left[i]);
        d[i] = pixel_at(bottom_row + cols.right[i]);
    }
    // Packed BGRA read as a little-endian word: B in bits 0-7, G 8-15, R 16-23.
    constexpr unsigned kShift[3] = {16, 8, 0};
    for (int ch = 0; ch < 3; ++ch) {
        blend_channel(a, b, c, d, cols.wx.data(), wy, kShift[ch], kMean[ch], kStd[ch], rows[ch]);
        std::fill(rows[ch], rows[ch] + cols.begin, pad[ch]);
        std::fill(rows[ch] + cols.end, rows[ch] + kSide, pad[ch]);
    }
}

}  // namespace

void letterbox_into(const FrameView& view, const geometry::LetterboxGeometry& g, std::span<float> out,
                    util::ParallelPool* pool) {
    assert(out.size() >= kTensorSize);
    const auto pad = padding_values();
    const Columns cols = columns_of(view, g);
    float* planes = out.data();
    util::ParallelPool& p = pool ? *pool : util::ParallelPool::shared();
    p.parallel_for(0, kSide, 16, [&](std::size_t r) { fill_row(view, g, pad, cols, planes, r); });
}

std::vector<PreparedPass> prepare_passes(const std::vector<geometry::PassPlan>& plans, const FrameView& view,
                                         util::ParallelPool* pool) {
    std::vector<PreparedPass> passes;
    passes.reserve(plans.size());
    for (const auto& plan : plans) {
        auto start = std::chrono::steady_clock::now();
        Tensor tensor(kTensorSize);  // every value is written below
        letterbox_into(view, plan.geometry, tensor, pool);
        double ms = util::elapsed_ms(start, std::chrono::steady_clock::now());
        passes.push_back(PreparedPass{plan, std::move(tensor), ms});
    }
    return passes;
}

std::vector<std::uint8_t> preview_raster(const FrameView& view, int size) {
    if (size <= 0) return {};
    const auto n = static_cast<std::size_t>(size);
    std::vector<std::uint8_t> out(n * n * 3, kPadGrey);
    const double N = size;
    const double fw = view.frame_width, fh = view.frame_height;
    const double s = std::min(N / fw, N / fh);
    const double pad_x = (N - s * fw) * 0.5;
    const double pad_y = (N - s * fh) * 0.5;
    for (std::size_t i = 0; i < n; ++i) {
        double sy = std::floor((static_cast<double>(i) + 0.5 - pad_y) / s);
        if (!(sy >= 0 && sy < fh && sy >= view.origin_y && sy < double(view.origin_y) + view.height)) continue;
        for (std::size_t j = 0; j < n; ++j) {
            double sx = std::floor((static_cast<double>(j) + 0.5 - pad_x) / s);
            if (!(sx >= 0 && sx < fw && sx >= view.origin_x && sx < double(view.origin_x) + view.width)) continue;
            auto px = view.texel(static_cast<std::int64_t>(sx), static_cast<std::int64_t>(sy));
            std::uint8_t* dst = &out[(i * n + j) * 3];
            for (int ch = 0; ch < 3; ++ch) dst[ch] = static_cast<std::uint8_t>(std::min(px[ch], 255.0f));
        }
    }
    return out;
}

}  // namespace analysis::preprocess
