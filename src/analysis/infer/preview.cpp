/*
 * Draws boxes and outlines straight into the bytes of an RGB raster and compresses the result to
 * JPEG. Coordinates arrive as doubles and are made finite and bounded before they become pixel
 * indices. Drawing changes the raster in place, so it has to come before encoding.
 */
#include "analysis/infer/preview.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace analysis::infer {
namespace {

constexpr std::size_t kRowBytes = kPreviewSide * 3;

void put(std::vector<std::uint8_t>& raster, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Rows lie one after another without padding: x = 2, y = 1 starts at byte 1920 + 6 = 1926.
    std::size_t at = static_cast<std::size_t>(y) * kRowBytes + static_cast<std::size_t>(x) * 3;
    // Guards the end of the buffer only. An x beyond the row would land in the next row, so
    // callers keep x and y within the raster.
    if (at + 2 >= raster.size()) return;
    raster[at] = r;
    raster[at + 1] = g;
    raster[at + 2] = b;
}

int to_pixel(double v) {
    double r = std::round(v);
    // Clamping follows rounding: 639.5 rounds to 640 and becomes 639. NaN would pass through the
    // clamp, which is why draw_box turns non-finite corners away first.
    return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(kPreviewSide - 1)));
}

// Cuts the segment a-b to the square [lo, hi]^2 (Cohen-Sutherland): an outside end moves onto
// the border it crosses, that coordinate set exactly and the other interpolated. False when
// nothing of the segment is inside. A segment inside the square is left untouched.
bool clip(double& ax, double& ay, double& bx, double& by, double lo, double hi) {
    enum : unsigned { Left = 1, Right = 2, Low = 4, High = 8 };
    auto code = [&](double x, double y) {
        unsigned c = 0;
        if (x < lo) c |= Left;
        else if (x > hi) c |= Right;
        if (y < lo) c |= Low;
        else if (y > hi) c |= High;
        return c;
    };
    // Each round moves one end onto one border; the fixed number of rounds guarantees an end even
    // if rounding leaves a point just outside.
    for (int round = 0; round < 8; ++round) {
        const unsigned ca = code(ax, ay), cb = code(bx, by);
        // NaN compares false with both borders and so looks inside; the finiteness test rejects
        // it.
        if ((ca | cb) == 0) return std::isfinite(ax) && std::isfinite(ay) && std::isfinite(bx) && std::isfinite(by);
        // Both ends lie beyond the same border, so no part can be inside. Past this check the ends
        // differ in the coordinate being cut, which keeps the divisions below from dividing by
        // zero.
        if (ca & cb) return false;
        const unsigned c = ca ? ca : cb;
        double x = 0, y = 0;
        if (c & (Low | High)) {
            y = (c & Low) ? lo : hi;
            // From (0, -101) to (20, 99) with lo = -1, the fraction is 100 / 200 and x becomes 10.
            x = std::lerp(ax, bx, (y - ay) / (by - ay));
        } else {
            x = (c & Left) ? lo : hi;
            y = std::lerp(ay, by, (x - ax) / (bx - ax));
        }
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        if (ca) ax = x, ay = y;
        else bx = x, by = y;
    }
    return false;
}

}  // namespace

void draw_box(std::vector<std::uint8_t>& raster, double x1d, double y1d, double x2d, double y2d) {
    if (!std::isfinite(x1d) || !std::isfinite(y1d) || !std::isfinite(x2d) || !std::isfinite(y2d)) return;
    const int x1 = to_pixel(x1d), y1 = to_pixel(y1d), x2 = to_pixel(x2d), y2 = to_pixel(y2d);
    const int last = kPreviewSide - 1;
    if (x1 <= x2) {
        // The second line of each edge lies inward, so y1 = 10 and y2 = 20 colour rows 10, 11, 20
        // and 19. The limits at 0 and 639 keep it on the raster.
        const int rows[4] = {y1, std::min(y1 + 1, last), y2, y2 == 0 ? y2 : y2 - 1};
        for (int x = x1; x <= x2; ++x)
            for (int row : rows) put(raster, x, row, 0, 255, 0);
    }
    if (y1 <= y2) {
        const int cols[4] = {x1, std::min(x1 + 1, last), x2, x2 == 0 ? x2 : x2 - 1};
        for (int y = y1; y <= y2; ++y)
            for (int col : cols) put(raster, col, y, 0, 255, 0);
    }
}

void draw_outline(std::vector<std::uint8_t>& raster, std::span<const std::pair<double, double>> vertices) {
    const std::size_t count = vertices.size();
    for (std::size_t i = 0; i < count; ++i) {
        double ax = vertices[i].first, ay = vertices[i].second;
        // The modulo joins the last vertex to the first and closes the outline.
        double bx = vertices[(i + 1) % count].first, by = vertices[(i + 1) % count].second;
        if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by)) continue;
        // Points beyond -1 and 640 are never coloured, so only the part of the edge in that
        // square is stepped; an edge that lies inside it is stepped exactly as given.
        if (!clip(ax, ay, bx, by, -1.0, static_cast<double>(kPreviewSide))) continue;
        const double dx = bx - ax, dy = by - ay;
        // One step or less per pixel along the longer axis leaves no gaps: dx = 10 and dy = 4 give
        // 10 steps, with y moving 0.4 each. The minimum of 1 avoids a division by zero for an edge
        // of no length.
        const long n = std::max(static_cast<long>(std::ceil(std::max(std::fabs(dx), std::fabs(dy)))), 1L);
        for (long k = 0; k <= n; ++k) {
            const double f = static_cast<double>(k) / static_cast<double>(n);
            const double px = std::round(ax + dx * f), py = std::round(ay + dy * f);
            // The clipping square reaches one pixel past the raster because a point at -0.4 still
            // rounds to pixel 0; those that round to -1 or 640 are dropped here.
            if (px < 0.0 || py < 0.0 || px > kPreviewSide - 1 || py > kPreviewSide - 1) continue;
            put(raster, static_cast<int>(px), static_cast<int>(py), 255, 255, 0);
        }
    }
}

std::optional<std::vector<std::uint8_t>> encode_jpeg(const std::vector<std::uint8_t>& raster) {
    // The encoder reads 640 rows of 1920 bytes, so a shorter raster would be read past its end.
    if (raster.size() < kRowBytes * kPreviewSide) return std::nullopt;
    tjhandle handle = tjInitCompress();
    if (!handle) return std::nullopt;
    // Starting from null lets the library allocate the output, which is why tjFree releases it
    // after the bytes are copied.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int rc = tjCompress2(handle, raster.data(), kPreviewSide, static_cast<int>(kRowBytes), kPreviewSide, TJPF_RGB, &out,
                         &size, TJSAMP_420, kJpegQuality, 0);
    std::optional<std::vector<std::uint8_t>> result;
    if (rc == 0 && out) result.emplace(out, out + size);
    if (out) tjFree(out);
    tjDestroy(handle);
    return result;
}

}  // namespace analysis::infer
