#pragma once
// Finishing a frame's preview: detection boxes and the play-area outline drawn on the 640x640
// RGB raster, then JPEG for the page.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace analysis::infer {

inline constexpr int kPreviewSide = 640;
inline constexpr int kJpegQuality = 80;

// One box outline, two pixels thick, drawn inside the corners (rounded half away from zero and
// clamped to the raster). Non-finite corners draw nothing.
void draw_box(std::vector<std::uint8_t>& raster, double x1, double y1, double x2, double y2);

// A closed one-pixel outline through the vertices, given as (x, y) pairs. Every edge is first
// clipped to just around the raster, so far-away vertices cost no more than near ones.
void draw_outline(std::vector<std::uint8_t>& raster, std::span<const std::pair<double, double>> vertices);

// The raster as a baseline JPEG at quality 80; none when the encoder fails.
std::optional<std::vector<std::uint8_t>> encode_jpeg(const std::vector<std::uint8_t>& raster);

}  // namespace analysis::infer
