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

void fill_row(const FrameView& view, const geometry::LetterboxGeometry& g, const std::array<float, 3>& pad,
              float* planes, std::size_t r) {
    float* rows[3] = {planes + r * kSide, planes + kPlane + r * kSide, planes + 2 * kPlane + r * kSide};
    double fy = static_cast<double>(r) + 0.5;
    if (!(g.dy <= fy && fy < g.dy + g.dh)) {
        for (int ch = 0; ch < 3; ++ch) std::fill(rows[ch], rows[ch] + kSide, pad[ch]);
        return;
    }
    double ix = g.sw / g.dw;
    double iy = g.sh / g.dh;
    double Y = g.sy + (fy - g.dy) * iy - 0.5;
    double fY = std::floor(Y);
    auto Y0 = static_cast<std::int64_t>(fY);
    auto wy = static_cast<float>(Y - fY);
    for (std::size_t c = 0; c < kSide; ++c) {
        double fx = static_cast<double>(c) + 0.5;
        if (!(g.dx <= fx && fx < g.dx + g.dw)) {
            for (int ch = 0; ch < 3; ++ch) rows[ch][c] = pad[ch];
            continue;
        }
        double X = g.sx + (fx - g.dx) * ix - 0.5;
        double fX = std::floor(X);
        auto X0 = static_cast<std::int64_t>(fX);
        auto wx = static_cast<float>(X - fX);
        auto a = view.texel(X0, Y0);
        auto b = view.texel(X0 + 1, Y0);
        auto cc = view.texel(X0, Y0 + 1);
        auto d = view.texel(X0 + 1, Y0 + 1);
        for (int ch = 0; ch < 3; ++ch) {
            float top = a[ch] + (b[ch] - a[ch]) * wx;
            float bottom = cc[ch] + (d[ch] - cc[ch]) * wx;
            float v = top + (bottom - top) * wy;
            v = std::round(std::clamp(v, 0.0f, 255.0f));
            rows[ch][c] = (v / 255.0f - kMean[ch]) / kStd[ch];
        }
    }
}

}  // namespace

void letterbox_into(const FrameView& view, const geometry::LetterboxGeometry& g, std::span<float> out,
                    util::ParallelPool* pool) {
    assert(out.size() >= kTensorSize);
    const auto pad = padding_values();
    float* planes = out.data();
    util::ParallelPool& p = pool ? *pool : util::ParallelPool::shared();
    p.parallel_for(0, kSide, 16, [&](std::size_t r) { fill_row(view, g, pad, planes, r); });
}

std::vector<PreparedPass> prepare_passes(const std::vector<geometry::PassPlan>& plans, const FrameView& view,
                                         util::ParallelPool* pool) {
    std::vector<PreparedPass> passes;
    passes.reserve(plans.size());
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
