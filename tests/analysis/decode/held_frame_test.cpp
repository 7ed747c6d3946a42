/*
 * Checks that a HeldFrame keeps the pixels of the frame it took, whole or cropped to a region,
 * after the reader has overwritten its buffer. Each frame number paints a shifted pattern, so
 * pixels from the wrong frame show up as mismatches. Every case runs with frames lent from a
 * shared buffer and with frames that bring their own on-demand picture.
 */
#include "analysis/decode/held_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/decode/scripted_reader.hpp"

namespace {

using analysis::decode::HeldFrame;
using analysis::decode::Region;
using analysis::decoder::DecodedFrame;

constexpr int kW = 20;
constexpr int kH = 10;
// 80 bytes of pixels plus 24 of padding; code that took rows to be width * 4 apart would read the
// wrong pixels.
constexpr std::size_t kStride = kW * 4 + 24;  // rows wider than the picture

// The B, G or R byte of pixel (x, y) of frame number `n`.
std::uint8_t byte_of(int n, int x, int y, int channel) { return testing_support::pattern_byte(x + 3 * n, y, channel); }

// The reader's own buffer, filled with frame `n`.
void paint(std::vector<std::uint8_t>& buffer, int n) {
    std::fill(buffer.begin(), buffer.end(), 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 4; ++c) buffer[y * kStride + x * 4 + c] = c == 3 ? 255 : byte_of(n, x, y, c);
}

TEST(HeldFrame, KeepsEachFramesPixelsAfterTheReaderMovesOn) {
    struct Case {
        const char* name;
        bool on_demand;
        Region region;
    };
    const std::vector<Case> cases = {
        {"lent, whole frame", false, {0, 0, kW, kH}},
        {"lent, a region", false, {4, 2, 10, 6}},
        {"on demand, whole frame", true, {0, 0, kW, kH}},
        {"on demand, a region", true, {4, 2, 10, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buffer(kStride * kH);
        std::atomic<int> conversions = 0;
        // Frame `n` as the reader hands it out: lent from its buffer, or a picture of its own.
        const auto frame = [&](int n) {
            paint(buffer, n);
            DecodedFrame f;
            f.pts = n * 40000;
            f.view.width = f.view.frame_width = kW;
            f.view.height = f.view.frame_height = kH;
            f.view.stride = kStride;
            f.view.data = buffer.data();
            if (c.on_demand) {
                f.pixels = std::make_shared<testing_support::ScriptedPixels>(buffer, f.view, conversions);
                // Leaves the handle as the only source of pixels in the on-demand cases.
                f.view.data = nullptr;
            }
            return f;
        };
        HeldFrame held;
        held.take(frame(1), c.region);
        // Holding on to the first picture means the next take must not write into it.
        const std::shared_ptr<analysis::decode::HeldPixels> first = held.pixels();
        held.take(frame(2), c.region);
        // Comes before the second pixels() call, so the lent bytes must already have been copied
        // by take.
        paint(buffer, 3);  // the reader reuses its buffer for the frame after
        const std::shared_ptr<analysis::decode::HeldPixels> second = held.pixels();
        ASSERT_NE(first, second);
        EXPECT_EQ(held.pts(), 80000);

        for (const auto& [n, pixels] : {std::pair{1, first}, std::pair{2, second}}) {
            SCOPED_TRACE(n);
            const analysis::preprocess::FrameView v = pixels->view();
            EXPECT_EQ(v.width, c.region.width);
            EXPECT_EQ(v.height, c.region.height);
            EXPECT_EQ(v.origin_x, c.region.x);
            EXPECT_EQ(v.origin_y, c.region.y);
            EXPECT_EQ(v.frame_width, kW);
            EXPECT_EQ(v.frame_height, kH);
            int wrong = 0;
            for (int y = c.region.y; y < c.region.y + c.region.height; ++y)
                for (int x = c.region.x; x < c.region.x + c.region.width; ++x) {
                    // texel takes whole-frame coordinates, also for a region. It returns R, G, B
                    // while the pattern is numbered B, G, R, hence 2 - ch.
                    const auto rgb = v.texel(x, y);
                    for (int ch = 0; ch < 3; ++ch) wrong += rgb[ch] != byte_of(n, x, y, 2 - ch);
                }
            EXPECT_EQ(wrong, 0);
        }
        // One conversion for each of the two frames on demand, and none for lent ones.
        EXPECT_EQ(conversions, c.on_demand ? 2 : 0);
    }
}

}  // namespace
