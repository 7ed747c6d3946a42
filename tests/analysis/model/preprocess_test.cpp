/*
 * Checks how BGRA frames become normalised planar RGB tensors and small preview rasters. Synthetic
 * frames are wrapped in a FrameView, passed through letterbox_into by the fill helper and compared
 * by bit pattern, so a change in float width or in the order of operations can fail a test. Small
 * cases pin down padding, edges and interpolation with hand-computed numbers; a slow reference
 * written in the test then covers whole tensors. The last test goes through prepare_passes and
 * expects the same values as direct calls.
 */
#include "analysis/model/preprocess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "util/parallel_pool.hpp"

namespace {

using namespace analysis::preprocess;
using analysis::geometry::LetterboxGeometry;

// A BGRA frame made by code: pixel (x, y) gets the bytes from `colour(x, y)` as (R, G, B).
struct Frame {
    int w, h;
    // Must stay declared before bytes: members are initialised in declaration order, and the
    // buffer size is computed from stride.
    std::size_t stride;
    std::vector<std::uint8_t> bytes;
    template <class F>
    Frame(int width, int height, F colour, std::size_t extra_stride = 0)
        : w(width), h(height), stride(std::size_t(width) * 4 + extra_stride), bytes(stride * height, 0xEE) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto [r, g, b] = colour(x, y);
                std::uint8_t* p = &bytes[y * stride + x * 4];
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
    }
    // Describes the buffer as the whole frame, with origin (0, 0) and frame size equal to buffer
    // size. The view is built on a pointer into bytes, so keep the Frame alive while the view is
    // in use.
    FrameView view() const { return {bytes.data(), w, h, stride, 0, 0, w, h}; }
};

struct RGB {
    std::uint8_t r, g, b;
};

// Comparing bit patterns allows no tolerance and also tells -0.0 from 0.0, which == does not.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Stays in single precision and divides by 255 before subtracting the mean; another order could
// round differently and break the bitwise comparisons.
float normalised(int value, int ch) { return (static_cast<float>(value) / 255.0f - kMean[ch]) / kStd[ch]; }

std::vector<float> fill(const FrameView& view, const LetterboxGeometry& g, util::ParallelPool* pool = nullptr) {
    // The fill value lies far outside the normalised range, so an element that letterbox_into
    // leaves unwritten shows up as a mismatch.
    std::vector<float> t(kTensorSize, 1234.0f);
    letterbox_into(view, g, t, pool);
    return t;
}

// The tensor is planar: a whole colour plane comes before the next, with rows of kSide values
// inside it.
float at(const std::vector<float>& t, int plane, int r, int c) { return t[plane * kPlane + r * kSide + c]; }

TEST(Preprocess, PaddingValuesAreTheSinglePrecisionOnes) {
    auto pad = padding_values();
    EXPECT_EQ(bits(pad[0]), bits(-0.16568205f));
    EXPECT_EQ(bits(pad[1]), bits(-0.039915953f));
    EXPECT_EQ(bits(pad[2]), bits(0.18248373f));
    EXPECT_NE(bits(pad[2]), bits(static_cast<float>((114.0 / 255.0 - 0.406) / 0.225)))
        << "a double-precision computation gives another B";
}

TEST(Preprocess, AnAllGreyFrameGivesExactlyThePaddingEverywhere) {
    // 114 is also the padding grey, and interpolating between equal pixels changes nothing. Image
    // area and margins must therefore agree to the last bit, which holds only if both are
    // normalised with the same arithmetic.
    Frame grey(64, 36, [](int, int) { return RGB{114, 114, 114}; });
    auto full = analysis::geometry::plan_passes(analysis::geometry::frame_geometry(64, 36), std::nullopt, false);
    auto t = fill(grey.view(), full[0].geometry);
    auto pad = padding_values();
    for (int p = 0; p < 3; ++p)
        for (std::size_t i = 0; i < kPlane; ++i) ASSERT_EQ(bits(t[p * kPlane + i]), bits(pad[p])) << p << " " << i;
}

TEST(Preprocess, PlanesAreRGBFromBGRABytes) {
    // One flat colour takes interpolation out of the result, and three different channel values
    // make a swapped plane visible.
    Frame f(4, 4, [](int, int) { return RGB{30, 20, 10}; });
    auto t = fill(f.view(), LetterboxGeometry{0, 0, 4, 4, 0, 0, 512, 512});
    EXPECT_EQ(bits(at(t, 0, 100, 100)), bits(normalised(30, 0)));
    EXPECT_EQ(bits(at(t, 1, 100, 100)), bits(normalised(20, 1)));
    EXPECT_EQ(bits(at(t, 2, 100, 100)), bits(normalised(10, 2)));
}

TEST(Preprocess, ImageBoundsAreHalfOpenAtPixelCentres) {
    Frame f(2, 2, [](int, int) { return RGB{200, 200, 200}; });
    // dx 10.5 and dy 20.5 put the left and top edges exactly on pixel centres.
    auto t = fill(f.view(), LetterboxGeometry{0, 0, 2, 2, 10.5, 20.5, 100, 100});
    const float image = normalised(200, 0), pad = padding_values()[0];
    struct Case {
        int r, c;
        bool is_image;
    };
    // Column 10 has its centre at 10.5, exactly on the left edge, and counts as image. Column 110
    // has its centre at 110.5, exactly on the right edge 10.5 + 100, and is padding. Rows 20 and
    // 120 behave the same way for the vertical edges.
    const Case cases[] = {{20, 10, true},   {20, 9, false},   {19, 10, false}, {119, 109, true},
                          {20, 110, false}, {120, 10, false}, {60, 60, true}};
    for (const auto& c : cases)
        EXPECT_EQ(bits(at(t, 0, c.r, c.c)), bits(c.is_image ? image : pad)) << c.r << "," << c.c;
}

TEST(Preprocess, BilinearValuesOnATwoByTwoFrame) {
    // R of pixel (x, y): (0,0) 0, (1,0) 100, (0,1) 200, (1,1) 50; G and B carry other values.
    const std::uint8_t red[2][2] = {{0, 100}, {200, 50}};
    Frame f(2, 2, [&](int x, int y) { return RGB{red[y][x], 7, 250}; });
    auto t = fill(f.view(), LetterboxGeometry{0, 0, 2, 2, 0, 0, 512, 512});
    struct Case {
        int r, c, red;
    };
    // Canvas pixel 255 samples at 0.498046875 between the two pixels; 0 and 511 lie beyond the
    // frame's edge pixels and read them.
    const Case cases[] = {{255, 255, 87}, {0, 0, 0},      {0, 511, 100}, {511, 0, 200},
                          {511, 511, 50}, {255, 511, 75}, {0, 255, 50},  {255, 0, 100}};
    // For (255, 255) the top row gives 100 * 0.498 = 49.8 and the bottom row 200 - 150 * 0.498 =
    // 125.3; blending these by 0.498 gives 87.4, stored as 87. The result is rounded to a whole
    // level before it is normalised.
    for (const auto& c : cases) {
        EXPECT_EQ(bits(at(t, 0, c.r, c.c)), bits(normalised(c.red, 0))) << c.r << "," << c.c;
        EXPECT_EQ(bits(at(t, 1, c.r, c.c)), bits(normalised(7, 1)));
        EXPECT_EQ(bits(at(t, 2, c.r, c.c)), bits(normalised(250, 2)));
    }
}

TEST(Preprocess, ARegionViewRepeatsItsEdgesAndThePreviewIsGreyOutsideIt) {
    // An 8x8 frame of which only the 3x2 region at (2, 3) is buffered, rows padded with junk.
    Frame region(
        3, 2,
        [](int x, int y) {
            return RGB{std::uint8_t(10 + x), std::uint8_t(20 + y), 99};
        },
        8);
    // The buffer holds 3x2 pixels, but the view places them at (2, 3) in an 8x8 frame. The stride
    // of 20 bytes is 12 of pixels plus 8 of junk, so code that assumes tight rows reads wrong
    // colours.
    FrameView v{region.bytes.data(), 3, 2, region.stride, 2, 3, 8, 8};
    struct Case {
        std::int64_t x, y;
        float r, g;
    };
    // Coordinates are those of the frame, not of the buffer. (100, 100) clamps to the region's
    // last pixel and reads 12, 21; (-5, 4) clamps only in x and reads 10, 21.
    const Case cases[] = {{2, 3, 10, 20},     {4, 4, 12, 21},  {0, 0, 10, 20},
                          {100, 100, 12, 21}, {-5, 4, 10, 21}, {3, 7, 11, 21}};
    for (const auto& c : cases) {
        auto px = v.texel(c.x, c.y);
        EXPECT_EQ(px[0], c.r) << c.x << "," << c.y;
        EXPECT_EQ(px[1], c.g) << c.x << "," << c.y;
        EXPECT_EQ(px[2], 99);
    }

    auto raster = preview_raster(v, 8);
    ASSERT_EQ(raster.size(), 8u * 8 * 3);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t* p = &raster[(i * 8 + j) * 3];
            // Frame and preview are both 8x8, so the scale is 1 and the region appears at its own
            // coordinates: rows 3 to 4, columns 2 to 4.
            bool inside = i >= 3 && i < 5 && j >= 2 && j < 5;
            if (inside) {
                EXPECT_EQ(p[0], 10 + (j - 2));
                EXPECT_EQ(p[1], 20 + (i - 3));
                EXPECT_EQ(p[2], 99);
            } else {
                EXPECT_EQ(p[0], 114) << i << "," << j;
                EXPECT_EQ(p[1], 114);
                EXPECT_EQ(p[2], 114);
            }
        }
}

TEST(Preprocess, PreviewLetterboxesTheWholeFrameNearestNeighbour) {
    Frame f(16, 8, [](int x, int y) { return RGB{std::uint8_t(x * 10), std::uint8_t(y * 10), 1}; });
    auto raster = preview_raster(f.view(), 8);  // scale 0.5, two grey rows above and below
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            const std::uint8_t* p = &raster[(i * 8 + j) * 3];
            if (i < 2 || i >= 6) {
                EXPECT_EQ(p[0], 114) << i;
                continue;
            }
            // Preview column j has its centre at (j + 0.5) / 0.5 = 2j + 1 in the frame, so column
            // 3 reads pixel 7 and gives 70. Rows work alike after the two grey ones are taken off.
            EXPECT_EQ(p[0], (2 * j + 1) * 10) << i << "," << j;
            EXPECT_EQ(p[1], (2 * (i - 2) + 1) * 10) << i << "," << j;
        }
}

TEST(Preprocess, TensorsAreTheSameForAnyPoolSize) {
    Frame f(97, 61, [](int x, int y) {
        return RGB{std::uint8_t(x * 7 + y * 3), std::uint8_t(x * y), std::uint8_t(255 - x - y)};
    });
    auto geometry = analysis::geometry::frame_geometry(97, 61);
    LetterboxGeometry crop = analysis::geometry::letterbox(13, 9, 40, 33);
    LetterboxGeometry full = analysis::geometry::plan_passes(geometry, std::nullopt, false)[0].geometry;
    for (const auto& g : {full, crop}) {
        // The pool built with 0 supplies the reference; splitting the work differently must not
        // alter a single byte.
        util::ParallelPool serial(0);
        auto reference = fill(f.view(), g, &serial);
        for (std::size_t n : {1u, 15u}) {
            util::ParallelPool pool(n);
            auto t = fill(f.view(), g, &pool);
            EXPECT_EQ(std::memcmp(t.data(), reference.data(), kTensorSize * sizeof(float)), 0) << n;
        }
        EXPECT_EQ(std::memcmp(fill(f.view(), g).data(), reference.data(), kTensorSize * sizeof(float)), 0)
            << "the shared pool";
    }
}

// The letterbox written out pixel by pixel from its definition, through texel() and std::round.
std::vector<float> letterbox_by_definition(const FrameView& view, const LetterboxGeometry& g) {
    std::vector<float> t(kTensorSize);
    const auto pad = padding_values();
    // Source pixels per canvas pixel, the inverse of the drawing scale.
    const double ix = g.sw / g.dw, iy = g.sh / g.dh;
    for (std::size_t r = 0; r < kSide; ++r)
        for (std::size_t c = 0; c < kSide; ++c) {
            const double fy = static_cast<double>(r) + 0.5, fx = static_cast<double>(c) + 0.5;
            const bool inside = g.dy <= fy && fy < g.dy + g.dh && g.dx <= fx && fx < g.dx + g.dw;
            // Padding goes in first, so pixels outside the image are finished when the loop moves
            // on.
            for (int ch = 0; ch < 3; ++ch) t[ch * kPlane + r * kSide + c] = pad[ch];
            if (!inside) continue;
            // The final 0.5 turns a position measured from pixel edges into one measured from
            // pixel centres. With a 2-pixel source over 512, column 0 gives 0.5 / 256 - 0.5 =
            // -0.498.
            const double X = g.sx + (fx - g.dx) * ix - 0.5, Y = g.sy + (fy - g.dy) * iy - 0.5;
            // Floor is needed for negative positions: -0.498 must give tap -1 with weight 0.502,
            // whereas a plain cast would give tap 0 and a negative weight.
            const auto X0 = static_cast<std::int64_t>(std::floor(X)), Y0 = static_cast<std::int64_t>(std::floor(Y));
            const auto wx = static_cast<float>(X - std::floor(X)), wy = static_cast<float>(Y - std::floor(Y));
            const auto a = view.texel(X0, Y0), b = view.texel(X0 + 1, Y0);
            const auto cc = view.texel(X0, Y0 + 1), d = view.texel(X0 + 1, Y0 + 1);
            for (int ch = 0; ch < 3; ++ch) {
                // Blends horizontally, then vertically, in float; the order is part of the
                // expected bits.
                float top = a[ch] + (b[ch] - a[ch]) * wx;
                float bottom = cc[ch] + (d[ch] - cc[ch]) * wx;
                float v = std::round(std::clamp(top + (bottom - top) * wy, 0.0f, 255.0f));
                t[ch * kPlane + r * kSide + c] = (v / 255.0f - kMean[ch]) / kStd[ch];
            }
        }
    return t;
}

TEST(Preprocess, EveryValueIsTheDefinitionsBitForBit) {
    // Values that round on both sides of .5 and reach 0 and 255.
    Frame f(301, 177, [](int x, int y) {
        return RGB{std::uint8_t((x * 37 + y * 11) % 256), std::uint8_t((x * y + 5) % 256),
                   std::uint8_t(x % 2 ? 255 : 0)};
    });
    FrameView region = f.view();  // rows 20.. and columns 30.. of a 400x250 frame
    // The buffer now covers columns 30 to 330 and rows 20 to 196 of the larger frame, so a
    // letterbox over all 400x250 also samples where nothing is buffered.
    region.origin_x = 30, region.origin_y = 20, region.frame_width = 400, region.frame_height = 250;
    const auto full =
        analysis::geometry::plan_passes(analysis::geometry::frame_geometry(301, 177), std::nullopt, false);
    struct Case {
        const char* name;
        FrameView view;
        LetterboxGeometry g;
    };
    // The crop at (200, 100) ends exactly at 301 and 177, so its last columns and rows need taps
    // beyond the frame. The fractional case has source and target rectangles that do not fall on
    // whole pixels.
    const Case cases[] = {
        {"full frame", f.view(), full[0].geometry},
        {"magnified crop", f.view(), analysis::geometry::letterbox(13, 9, 40, 33)},
        {"reduced crop at the frame's edge", f.view(), analysis::geometry::letterbox(200, 100, 101, 77)},
        {"region view with taps outside the region and the frame", region,
         analysis::geometry::letterbox(0, 0, 400, 250)},
        {"fractional placement", f.view(), LetterboxGeometry{3.5, 2.25, 97.75, 61.5, 10.5, 20.25, 300.5, 200.75}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto want = letterbox_by_definition(c.view, c.g);
        const auto got = fill(c.view, c.g);
        // Finds the first mismatch only, so a failure prints one position and not thousands. With
        // a side of 512, index 263687 is plane 1, row 3, column 7.
        std::size_t first = 0;
        while (first < kTensorSize && bits(got[first]) == bits(want[first])) ++first;
        EXPECT_EQ(first, kTensorSize) << "first differing value at plane " << first / kPlane << ", row "
                                      << first % kPlane / kSide << ", column " << first % kSide;
    }
}

TEST(Preprocess, PreparePassesGivesEachPassItsOwnTensorInPlanOrder) {
    Frame f(320, 180, [](int x, int) { return RGB{std::uint8_t(x), 0, 0}; });
    auto geometry = analysis::geometry::frame_geometry(320, 180);
    std::vector<analysis::geometry::Point> poly{{100, 200}, {540, 200}, {540, 400}, {100, 400}};
    auto plans = analysis::geometry::plan_passes(geometry, poly, false);
    ASSERT_EQ(plans.size(), 2u);
    auto passes = prepare_passes(plans, f.view());
    ASSERT_EQ(passes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(passes[i].plan.pass, plans[i].pass);
        ASSERT_EQ(passes[i].tensor.size(), kTensorSize);
        EXPECT_GE(passes[i].pre_ms, 0.0);
        EXPECT_EQ(std::vector<float>(passes[i].tensor.begin(), passes[i].tensor.end()),
                  fill(f.view(), plans[i].geometry));
    }
    // Each pass must have its own buffer, or the crop would overwrite the full tensor.
    EXPECT_NE(passes[0].tensor.data(), passes[1].tensor.data());
    // The first result is still alive here, so equal addresses would mean that two calls share
    // memory.
    auto again = prepare_passes(plans, f.view());
    EXPECT_NE(again[0].tensor.data(), passes[0].tensor.data());
    EXPECT_TRUE(prepare_passes({}, f.view()).empty());
}

}  // namespace
