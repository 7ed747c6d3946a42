/*
 * Draws boxes, outlines and whole previews on black 640 x 640 RGB rasters and checks which pixels
 * changed colour. Detection boxes come out pure green and polygon outlines pure yellow, so each
 * kind can be picked out by colour and mostly compared as a set, where an extra pixel fails as
 * surely as a missing one. The last test sends a raster through JPEG and back, and there only
 * loose thresholds hold.
 */
#include "analysis/infer/preview.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <set>

#include "analysis/infer/delivery.hpp"

namespace {

using analysis::infer::draw_box;
using analysis::infer::draw_outline;
using Pixel = std::pair<int, int>;  // (x, y)

std::vector<std::uint8_t> blank() { return std::vector<std::uint8_t>(640 * 640 * 3, 0); }

// Matches all three bytes exactly, which suits rasters straight from the drawing code but not
// pixels that went through lossy JPEG.
std::set<Pixel> coloured(const std::vector<std::uint8_t>& raster, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::set<Pixel> out;
    for (int y = 0; y < 640; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint8_t* p = &raster[(y * 640 + x) * 3];
            if (p[0] == r && p[1] == g && p[2] == b) out.insert({x, y});
        }
    return out;
}

// The pixels of a two-pixel box outline drawn inside corners that are already on the raster.
std::set<Pixel> box_pixels(int x1, int y1, int x2, int y2) {
    // The limits at 0 and 639 keep the second line of the outline on the raster. Equal rows give
    // y1, y1 + 1 and y2 - 1, so a box at row 50 covers rows 49, 50 and 51.
    std::set<Pixel> out;
    for (int x = x1; x <= x2; ++x)
        for (int y : {y1, std::min(y1 + 1, 639), y2, y2 == 0 ? y2 : y2 - 1}) out.insert({x, y});
    for (int y = y1; y <= y2; ++y)
        for (int x : {x1, std::min(x1 + 1, 639), x2, x2 == 0 ? x2 : x2 - 1}) out.insert({x, y});
    return out;
}

TEST(PreviewDrawing, Boxes) {
    struct Case {
        const char* name;
        double x1, y1, x2, y2;
        std::set<Pixel> expected;
    };
    const std::vector<Case> cases = {
        {"inside", 10, 20, 14, 30, box_pixels(10, 20, 14, 30)},
        {"rounded half away from zero", 9.5, 19.5, 13.4, 29.6, box_pixels(10, 20, 13, 30)},
        {"beyond the raster is clamped to its border", -50, -7, 900, 700, box_pixels(0, 0, 639, 639)},
        {"equal rows colour y-1, y and y+1", 100, 50, 104, 50, box_pixels(100, 50, 104, 50)},
        {"inverted corners draw nothing", 30, 30, 20, 20, {}},
        {"not finite draws nothing", std::nan(""), 1, 5, 5, {}},
    };
    for (const auto& c : cases) {
        auto raster = blank();
        draw_box(raster, c.x1, c.y1, c.x2, c.y2);
        EXPECT_EQ(coloured(raster, 0, 255, 0), c.expected) << c.name;
    }
    // The equal-rows case spelled out: three rows, the two outer columns of each.
    auto flat = box_pixels(100, 50, 104, 50);
    EXPECT_TRUE(flat.count({102, 49}) && flat.count({102, 50}) && flat.count({102, 51}));
}

TEST(PreviewDrawing, OnlyTheFirstFiveBoxesAndAFourPointOutline) {
    std::vector<analysis::rfdetr::Detection> dets;
    // Box i spans columns 10 + 40i to 20 + 40i, so no two touch. The fifth ends at column 180; a
    // sixth would add green from column 210 and break the set comparison.
    for (int i = 0; i < 7; ++i) {
        analysis::rfdetr::Detection d;
        d.x1 = 10 + i * 40;
        d.y1 = 10;
        d.x2 = 20 + i * 40;
        d.y2 = 20;
        dets.push_back(d);
    }
    auto raster = blank();
    analysis::run::draw_preview(raster, dets, std::nullopt);
    std::set<Pixel> expected;
    for (int i = 0; i < 5; ++i) {
        auto p = box_pixels(10 + i * 40, 10, 20 + i * 40, 20);
        expected.insert(p.begin(), p.end());
    }
    EXPECT_EQ(coloured(raster, 0, 255, 0), expected);

    using Points = std::vector<analysis::geometry::Point>;
    auto three = blank();
    analysis::run::draw_preview(three, {}, Points{{100, 100}, {200, 100}, {200, 200}});
    EXPECT_TRUE(coloured(three, 255, 255, 0).empty());

    // A square drawn over a box: the outline is closed and lies on top.
    auto square = blank();
    analysis::rfdetr::Detection under;
    under.x1 = 95;
    under.y1 = 95;
    under.x2 = 105;
    under.y2 = 105;
    analysis::run::draw_preview(square, {under}, Points{{100, 100}, {300, 100}, {300, 300}, {100, 300}});
    // The left side, column 100 from row 300 back to row 100, joins the last point to the first,
    // so it appears only if the outline closes itself.
    std::set<Pixel> outline;
    for (int v = 100; v <= 300; ++v) {
        outline.insert({v, 100});
        outline.insert({v, 300});
        outline.insert({100, v});
        outline.insert({300, v});
    }
    // Box and outline cross at pixels such as (100, 104) and (104, 100). A complete yellow set
    // shows that the outline was drawn after the box.
    EXPECT_EQ(coloured(square, 255, 255, 0), outline);
    EXPECT_EQ(coloured(square, 0, 255, 0).count({100, 100}), 0u);
    EXPECT_EQ(coloured(square, 0, 255, 0).count({95, 95}), 1u);
}

TEST(PreviewDrawing, OutlineEdgesOffTheRaster) {
    // A diagonal edge that starts far outside: only its on-raster points are coloured, the same
    // ones as a line through the raster, and a vertex at 1e12 or 1e308 finishes at once.
    auto raster = blank();
    const std::vector<std::pair<double, double>> far = {{-1e12, 320}, {1e12, 320}, {1e12, 321}, {-1e12, 321}};
    draw_outline(raster, far);
    std::set<Pixel> rows;
    for (int x = 0; x < 640; ++x) {
        rows.insert({x, 320});
        rows.insert({x, 321});
    }
    EXPECT_EQ(coloured(raster, 255, 255, 0), rows);

    auto huge = blank();
    draw_outline(huge, std::vector<std::pair<double, double>>{{0, 0}, {1e308, 0}, {1e308, 1e308}, {0, 1e308}});
    auto pixels = coloured(huge, 255, 255, 0);
    EXPECT_TRUE(pixels.count({0, 0}) && pixels.count({639, 0}) && pixels.count({0, 639}));

    auto beside = blank();
    // Rows 10 to 90 are on the raster but columns 700 to 900 are not. Unlike a box, an outline
    // isn't clamped to the border, so column 639 must stay black.
    draw_outline(beside, std::vector<std::pair<double, double>>{{700, 10}, {900, 10}, {900, 90}, {700, 90}});
    EXPECT_TRUE(coloured(beside, 255, 255, 0).empty());
}

TEST(PreviewEncoding, JpegRoundTrip) {
    auto raster = blank();
    for (std::size_t i = 0; i < raster.size(); i += 3) raster[i] = raster[i + 1] = raster[i + 2] = 40;
    draw_box(raster, 200, 200, 260, 260);
    auto jpeg = analysis::infer::encode_jpeg(raster);
    ASSERT_TRUE(jpeg);
    std::vector<unsigned char> bytes(jpeg->begin(), jpeg->end());
    tjhandle handle = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    ASSERT_EQ(tjDecompressHeader3(handle, bytes.data(), bytes.size(), &w, &h, &sub, &space), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 640);
    std::vector<unsigned char> pixels(640 * 640 * 3);
    // A pitch of 0 tells TurboJPEG that rows are packed without gaps, which the index arithmetic
    // below relies on.
    ASSERT_EQ(tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), 640, 0, 640, TJPF_RGB, 0), 0);
    tjDestroy(handle);
    const unsigned char* edge = &pixels[(230 * 640 + 200) * 3];  // on the box's left edge
    // Compression smears the two-pixel green line into the grey around it, so the limits leave
    // wide room. The grey of 40 in the middle, 29 pixels from the nearest line, must stay dark.
    EXPECT_LT(edge[0], 120);
    EXPECT_GT(edge[1], 160);
    const unsigned char* inside = &pixels[(230 * 640 + 230) * 3];
    EXPECT_LT(inside[1], 80);
}

}  // namespace
