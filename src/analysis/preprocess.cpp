/*
 * Resamples BGRA frame pixels into normalised model planes, and into a small RGB preview. For a
 * model pass, the horizontal sampling positions are worked out once per pass and shared read-only
 * by the rows, which then run in parallel and each write their own part of the three planes.
 * Interpolated values are rounded to whole channel levels and normalised through a table built on
 * first use. The preview takes a separate path that reads single pixels and leaves grey wherever
 * no buffered pixel exists.
 */
#include "analysis/preprocess.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>

#include "util/elapsed.hpp"
#include "util/parallel_pool.hpp"

namespace analysis::preprocess {

std::array<float, 3> padding_values() {
    std::array<float, 3> pad{};
    // Uses the same formula as the Normalised table, so padding equals a real pixel of grey 114:
    // about -0.166, -0.040 and 0.182 for R, G and B.
    float grey = static_cast<float>(kPadGrey) / 255.0f;
    for (int ch = 0; ch < 3; ++ch) pad[ch] = (grey - kMean[ch]) / kStd[ch];
    return pad;
}

std::array<float, 3> FrameView::texel(std::int64_t x, std::int64_t y) const {
    // std::clamp needs its low bound not above its high one, hence sizes of at least 1.
    assert(frame_width >= 1 && frame_height >= 1 && width >= 1 && height >= 1 && data != nullptr);
    std::int64_t fx = std::clamp<std::int64_t>(x, 0, frame_width - 1);
    std::int64_t fy = std::clamp<std::int64_t>(y, 0, frame_height - 1);
    // With a region of width 50 at origin 100 in a frame 200 wide, x = 180 becomes local 80 and
    // then 49, the region's last column.
    std::int64_t lx = std::clamp<std::int64_t>(fx - origin_x, 0, width - 1);
    std::int64_t ly = std::clamp<std::int64_t>(fy - origin_y, 0, height - 1);
    const std::uint8_t* p = data + static_cast<std::size_t>(ly) * stride + static_cast<std::size_t>(lx) * 4;
    return {static_cast<float>(p[2]), static_cast<float>(p[1]), static_cast<float>(p[0])};
}

namespace {

// Where one canvas column reads: byte offsets of its two taps within a row of the buffered region
// (clamped to the frame, then to the region, as texel() does) and its horizontal weight.
struct Column {
    // Stays false for padding columns, whose offsets and weight are then not read.
    bool inside = false;
    std::size_t left = 0, right = 0;
    float wx = 0;
};

// The normalised value of each rounded channel value 0..255, computed as (v / 255 - mean) / std.
struct Normalised {
    // Indexed by plane (R, G, B) first, then by channel level.
    float value[3][256];
    Normalised() {
        for (int ch = 0; ch < 3; ++ch)
            for (int v = 0; v < 256; ++v) value[ch][v] = (static_cast<float>(v) / 255.0f - kMean[ch]) / kStd[ch];
    }
};

const Normalised& normalised() {
    // Initialisation of a local static is thread-safe, which matters because pool threads may get
    // here first.
    static const Normalised table;
    return table;
}

std::size_t region_x(const FrameView& view, std::int64_t x) {
    const std::int64_t fx = std::clamp<std::int64_t>(x, 0, view.frame_width - 1);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(fx - view.origin_x, 0, view.width - 1)) * 4;
}

std::size_t region_y(const FrameView& view, std::int64_t y) {
    const std::int64_t fy = std::clamp<std::int64_t>(y, 0, view.frame_height - 1);
    return static_cast<std::size_t>(std::clamp<std::int64_t>(fy - view.origin_y, 0, view.height - 1)) * view.stride;
}

std::vector<Column> columns_of(const FrameView& view, const geometry::LetterboxGeometry& g) {
    std::vector<Column> cols(kSide);
    const double ix = g.sw / g.dw;
    for (std::size_t c = 0; c < kSide; ++c) {
        const double fx = static_cast<double>(c) + 0.5;
        // The range is half-open on the column centre. With dw of 0 no column passes, so the
        // non-finite ix goes unused.
        if (!(g.dx <= fx && fx < g.dx + g.dw)) continue;
        const double X = g.sx + (fx - g.dx) * ix - 0.5;
        // floor, not truncation, because X can be negative when enlarging: -0.25 gives tap -1 with
        // weight 0.75, and clamping then brings an outside tap back to the edge.
        const double fX = std::floor(X);
        const auto X0 = static_cast<std::int64_t>(fX);
        cols[c] = Column{true, region_x(view, X0), region_x(view, X0 + 1), static_cast<float>(X - fX)};
    }
    return cols;
}

// round(v) for 0 <= v <= 255, halves away from zero; v - trunc(v) is exact in single precision.
inline int round_channel(float v) {
    // Adding 0.5 and truncating would differ: the largest float below 0.5 plus 0.5f rounds to 1.0.
    int i = static_cast<int>(v);
    if (v - static_cast<float>(i) >= 0.5f) ++i;
    return i;
}

// Fills row r in all three planes and touches no other row, so calls for different rows need no
// locking.
void fill_row(const FrameView& view, const geometry::LetterboxGeometry& g, const std::array<float, 3>& pad,
              const std::vector<Column>& cols, float* planes, std::size_t r) {
    float* rows[3] = {planes + r * kSide, planes + kPlane + r * kSide, planes + 2 * kPlane + r * kSide};
    double fy = static_cast<double>(r) + 0.5;
    if (!(g.dy <= fy && fy < g.dy + g.dh)) {
        for (int ch = 0; ch < 3; ++ch) std::fill(rows[ch], rows[ch] + kSide, pad[ch]);
        return;
    }
    double iy = g.sh / g.dh;
    double Y = g.sy + (fy - g.dy) * iy - 0.5;
    double fY = std::floor(Y);
    auto Y0 = static_cast<std::int64_t>(fY);
    auto wy = static_cast<float>(Y - fY);
    // At the last buffered row both taps clamp to the same row, which repeats the edge.
    const std::uint8_t* top_row = view.data + region_y(view, Y0);
    const std::uint8_t* bottom_row = view.data + region_y(view, Y0 + 1);
    const Normalised& norm = normalised();
    for (std::size_t c = 0; c < kSide; ++c) {
        const Column& col = cols[c];
        if (!col.inside) {
            for (int ch = 0; ch < 3; ++ch) rows[ch][c] = pad[ch];
            continue;
        }
        const std::uint8_t* a = top_row + col.left;
        const std::uint8_t* b = top_row + col.right;
        const std::uint8_t* cc = bottom_row + col.left;
        const std::uint8_t* d = bottom_row + col.right;
        const float wx = col.wx;
        for (int ch = 0; ch < 3; ++ch) {
            const int byte = 2 - ch;  // BGRA: R is byte 2, B byte 0
            const float fa = a[byte], fb = b[byte], fc = cc[byte], fd = d[byte];
            // Blends horizontally in both rows, then vertically: 100 and 200 with wx 0.25 give
            // 125; against a bottom value of 145, wy 0.5 gives 135.
            float top = fa + (fb - fa) * wx;
            float bottom = fc + (fd - fc) * wx;
            float v = top + (bottom - top) * wy;
            // The clamp keeps the table index within 0..255 even if interpolation strays past an
            // end by a rounding error.
            rows[ch][c] = norm.value[ch][round_channel(std::clamp(v, 0.0f, 255.0f))];
        }
    }
}

}  // namespace

void letterbox_into(const FrameView& view, const geometry::LetterboxGeometry& g, std::span<float> out,
                    util::ParallelPool* pool) {
    assert(out.size() >= kTensorSize);
    const auto pad = padding_values();
    const std::vector<Column> cols = columns_of(view, g);
    float* planes = out.data();
    util::ParallelPool& p = pool ? *pool : util::ParallelPool::shared();
    // The lambda borrows the locals pad and cols, so this relies on parallel_for returning only
    // once its rows are done.
    p.parallel_for(0, kSide, 16, [&](std::size_t r) { fill_row(view, g, pad, cols, planes, r); });
}

std::vector<PreparedPass> prepare_passes(const std::vector<geometry::PassPlan>& plans, const FrameView& view,
                                         util::ParallelPool* pool) {
    std::vector<PreparedPass> passes;
    passes.reserve(plans.size());
    // Passes are filled one after another, with the parallel work inside each, so the results keep
    // plan order.
    for (const auto& plan : plans) {
        auto start = std::chrono::steady_clock::now();
        std::vector<float> tensor(kTensorSize, 0.0f);
        letterbox_into(view, plan.geometry, tensor, pool);
        double ms = util::elapsed_ms(start, std::chrono::steady_clock::now());
        passes.push_back(PreparedPass{plan, std::move(tensor), ms});
    }
    return passes;
}

std::vector<std::uint8_t> preview_raster(const FrameView& view, int size) {
    if (size <= 0) return {};
    const auto n = static_cast<std::size_t>(size);
    // Starts fully grey, so the pixels skipped below need no writing.
    std::vector<std::uint8_t> out(n * n * 3, kPadGrey);
    const double N = size;
    const double fw = view.frame_width, fh = view.frame_height;
    // The smaller ratio fits the whole frame: 1920x1080 at size 640 gives s = 1/3, pad_x 0 and
    // pad_y 140.
    const double s = std::min(N / fw, N / fh);
    const double pad_x = (N - s * fw) * 0.5;
    const double pad_y = (N - s * fh) * 0.5;
    for (std::size_t i = 0; i < n; ++i) {
        double sy = std::floor((static_cast<double>(i) + 0.5 - pad_y) / s);
        // Skips instead of clamping, so edges are not smeared into the padding. In the 640 example
        // row 140 reads frame row 1, while row 139 falls at -2 and stays grey.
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
