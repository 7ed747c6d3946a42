/*
 * Drives the delivery loop, which takes finished frames from a queue, groups them into "results"
 * messages and puts those on a channel that records them. The batching tests fix three rules: at
 * most 8 frames to a message, frames in the order they were sent, and a waiting frame sent once
 * enough time has passed. The preview tests follow raw pixels through encoding to the base64 JPEG
 * in the message. Time and encoder come from hooks, so a test can freeze the clock or make
 * encoding fail. The loop ends after its sender is dropped, so each test drops the sender before
 * it waits for the loop.
 */
#include "analysis/infer/delivery.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <turbojpeg.h>

#include <atomic>
#include <random>
#include <thread>

#include "support/fake_app.hpp"

namespace {

using analysis::run::Delivery;
using analysis::run::DeliveryHooks;
using Clock = std::chrono::steady_clock;
using testing_support::RecordingChannel;

// Builds a frame as if sampled at 15 per second, so index 15 gets timestamp 1.0. It has no preview
// pixels; a test that wants a JPEG adds them itself.
Delivery frame(std::uint64_t idx) {
    Delivery d;
    d.output.frame_idx = idx;
    d.output.timestamp = static_cast<double>(idx) / 15.0;
    d.output.log = "frame " + std::to_string(idx);
    return d;
}

// Gives one entry per "results" message, so the outer size is the number of batches. The default
// for a missing type lets messages without one be passed over instead of throwing.
std::vector<json> batches(RecordingChannel& channel) {
    std::vector<json> out;
    for (const auto& m : channel.snapshot())
        if (m.value("type", "") == "results") out.push_back(m["frames"]);
    return out;
}

std::vector<std::size_t> sizes(const std::vector<json>& bs) {
    std::vector<std::size_t> out;
    for (const auto& b : bs) out.push_back(b.size());
    return out;
}

// A clock that never moves, so no batch is ever due by time.
DeliveryHooks frozen_clock() {
    DeliveryHooks h;
    h.now = [t0 = Clock::now()] { return t0; };
    return h;
}

// Runs the loop over frames queued up front (a burst), then closed.
std::vector<json> deliver_burst(std::vector<Delivery> frames, DeliveryHooks hooks,
                                std::optional<std::vector<analysis::geometry::Point>> area = std::nullopt) {
    auto channel = std::make_shared<RecordingChannel>();
    auto [tx, rx] = util::unbounded<Delivery>();
    for (auto& f : frames) tx.send(std::move(f));
    // The loop runs on this same thread, so the sender has to go first: with it still open, the
    // loop would wait for frames that nobody can send.
    tx.reset();
    analysis::run::delivery_loop(std::move(rx), std::move(area), channel, std::move(hooks));
    return batches(*channel);
}

TEST(DeliveryBatching, BurstsAndTheEnd) {
    struct Case {
        std::size_t frames;
        std::vector<std::size_t> batch_sizes;
    };
    // 20 frames split as 8 + 8 + 4. Exactly 8 must not be followed by an empty batch, and no
    // frames must give no message at all.
    const std::vector<Case> cases = {{20, {8, 8, 4}}, {3, {3}}, {0, {}}, {8, {8}}, {9, {8, 1}}};
    for (const auto& c : cases) {
        std::vector<Delivery> frames;
        for (std::size_t i = 0; i < c.frames; ++i) frames.push_back(frame(i));
        auto bs = deliver_burst(std::move(frames), frozen_clock());
        EXPECT_EQ(sizes(bs), c.batch_sizes) << c.frames << " frames";
        // The counter runs on across the batches of one case, so a lost, repeated or swapped frame
        // shows even at a batch boundary.
        std::uint64_t next = 0;
        for (const auto& b : bs)
            for (const auto& f : b) EXPECT_EQ(f["frameIdx"], next++);
    }
}

TEST(DeliveryBatching, ALoneLateFrameGoesOutAlone) {
    // The clock reads the start once (the first "last flush"), then 150 ms later for ever after.
    DeliveryHooks hooks;
    // The count is shared because the hooks are copied into the thread's closure: every copy of
    // the clock must advance the same counter. It is atomic because the reads happen on the loop's
    // thread.
    auto reads = std::make_shared<std::atomic<int>>(0);
    hooks.now = [reads, t0 = Clock::now()] {
        return reads->fetch_add(1) == 0 ? t0 : t0 + std::chrono::milliseconds(150);
    };
    auto channel = std::make_shared<RecordingChannel>();
    auto [tx, rx] = util::unbounded<Delivery>();
    // The lambda is mutable so that the receiver and hooks it holds can be moved on into the loop.
    std::thread loop([rx = std::move(rx), channel, hooks]() mutable {
        analysis::run::delivery_loop(std::move(rx), std::nullopt, channel, std::move(hooks));
    });
    tx.send(frame(0));
    bool sent = channel->wait_for([](const json& m) { return m.value("type", "") == "results"; });
    EXPECT_TRUE(sent);  // while the channel is still open: not the end-of-run flush
    EXPECT_EQ(sizes(batches(*channel)), std::vector<std::size_t>{1});
    // Dropping the sender is what lets the loop return; joining before that would wait for ever.
    tx.reset();
    loop.join();
    EXPECT_EQ(sizes(batches(*channel)), std::vector<std::size_t>{1});  // no empty batch at the end
}

TEST(DeliveryBatching, RandomArrivalsKeepOrderAndTheLimit) {
    auto channel = std::make_shared<RecordingChannel>();
    auto [tx, rx] = util::unbounded<Delivery>();
    std::thread loop([rx = std::move(rx), channel]() mutable {
        analysis::run::delivery_loop(std::move(rx), std::nullopt, channel);
    });
    // The fixed seed repeats the same bursts and pauses on each run, but thread timing still
    // varies, so the test checks order and size limits and not exact batch sizes.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pause(0, 25), burst(1, 12);
    std::uint64_t idx = 0;
    while (idx < 120) {
        // A burst may hold up to 12 frames, more than one batch takes. The total is checked
        // between bursts, so the last one may carry idx past 120.
        for (int n = burst(rng); n > 0; --n) tx.send(frame(idx++));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    }
    tx.reset();
    loop.join();
    std::uint64_t next = 0;
    for (const auto& b : batches(*channel)) {
        EXPECT_GE(b.size(), 1u);
        EXPECT_LE(b.size(), 8u);
        for (const auto& f : b) EXPECT_EQ(f["frameIdx"], next++);
    }
    // Catches frames lost at the tail, which the in-order check above cannot see.
    EXPECT_EQ(next, idx);
}

std::vector<unsigned char> decode_base64(const std::string& text) {
    // Base64 text is longer than the bytes it stands for, so its own length is enough room; the
    // buffer is cut to the real length after decoding.
    std::vector<unsigned char> bytes(text.size());
    std::size_t len = 0;
    // With no end pointer given, leftover characters that cannot be decoded count as a failure,
    // and the caller gets an empty vector.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    bytes.resize(len);
    return bytes;
}

TEST(DeliveryPreview, EncodedFramesCarryAJpegAndEveryFrameItsDeliveryTime) {
    Delivery with = frame(15);
    // A flat dark grey image, 3 bytes per pixel, so a coloured pixel in the decoded JPEG can only
    // come from drawing on top.
    with.preview = std::vector<std::uint8_t>(640 * 640 * 3, 30);
    analysis::rfdetr::Detection d;
    d.x1 = 300;
    d.y1 = 300;
    d.x2 = 340;
    d.y2 = 340;
    d.conf = 0.9;
    with.output.detections.push_back(d);
    std::vector<Delivery> frames;
    frames.push_back(std::move(with));
    frames.push_back(frame(16));
    auto bs = deliver_burst(std::move(frames), {});
    ASSERT_EQ(sizes(bs), std::vector<std::size_t>{2});
    const json& first = bs[0][0];
    const json& second = bs[0][1];
    EXPECT_FALSE(second.contains("previewJpeg"));
    EXPECT_TRUE(second["timings"].contains("delivery"));
    EXPECT_FALSE(second["timings"].contains("preview"));
    ASSERT_TRUE(first.contains("previewJpeg"));
    EXPECT_TRUE(first["timings"].contains("preview"));
    EXPECT_TRUE(first["timings"].contains("delivery"));

    auto jpeg = decode_base64(first["previewJpeg"].get<std::string>());
    ASSERT_FALSE(jpeg.empty());
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> pixels(640 * 640 * 3);
    ASSERT_EQ(tjDecompress2(handle, jpeg.data(), jpeg.size(), pixels.data(), 640, 0, 640, TJPF_RGB, 0), 0);
    tjDestroy(handle);
    // Row 320, column 300 lies on the left edge of the detection's box, halfway down: (320 * 640 +
    // 300) * 3 = byte 615300.
    const unsigned char* edge = &pixels[(320 * 640 + 300) * 3];
    // The background is 30 in all channels, so strong green with weak red means the box outline
    // was drawn. The wide margins leave room for JPEG loss.
    EXPECT_GT(edge[1], 150);
    EXPECT_LT(edge[0], 110);
}

TEST(DeliveryPreview, AFailingEncoderStillDeliversTheFrame) {
    DeliveryHooks hooks;
    // An empty optional is how an encoder reports failure.
    hooks.encode = [](const std::vector<std::uint8_t>&) { return std::optional<std::vector<std::uint8_t>>(); };
    Delivery d = frame(30);
    d.preview = std::vector<std::uint8_t>(640 * 640 * 3, 0);
    d.output.timings.preview = 1.5;  // kept as it arrived
    std::vector<Delivery> frames;
    frames.push_back(std::move(d));
    auto bs = deliver_burst(std::move(frames), hooks);
    ASSERT_EQ(sizes(bs), std::vector<std::size_t>{1});
    EXPECT_FALSE(bs[0][0].contains("previewJpeg"));
    EXPECT_EQ(bs[0][0]["timings"]["preview"], 1.5);
    EXPECT_TRUE(bs[0][0]["timings"].contains("delivery"));
}

}  // namespace
