#include "export/bitrate.hpp"

#include <algorithm>
#include <cmath>

#include "export/numbers.hpp"

namespace exporter {

namespace {

struct RateChoice {
    std::optional<double> target;     // bits per second, before the floor; absent: source rate unknown
    std::optional<double> per_pixel;  // the target's bits per pixel and frame, when the size is known
};

RateChoice follow_source(const Probe& probe, OutputCodec codec) {
    std::uint64_t source;
    if (probe.video_bit_rate) {
        source = *probe.video_bit_rate;
    } else if (probe.format_bit_rate) {
        std::uint64_t audio = probe.audio_bit_rate.value_or(128000);
        source = *probe.format_bit_rate > audio ? *probe.format_bit_rate - audio : 0;
    } else {
        return {};
    }
    if (source == 0) return {};

    const auto& vc = probe.video_codec;
    bool denser_source = vc && (*vc == "hevc" || *vc == "vp9" || *vc == "av1");
    RateChoice choice;
    double target = static_cast<double>(source) * (codec == OutputCodec::H264 && denser_source ? 1.5 : 1.0);

    if (probe.width && probe.height) {
        // A NaN frame rate stays NaN through the clamp; fmin then keeps the target, and the
        // floor (NaN compares false) never applies.
        double fps = probe.fps.value_or(30.0);
        double rate = std::isnan(fps) ? fps : std::clamp(fps, 1.0, 240.0);
        double budget = codec == OutputCodec::Hevc ? 0.18 : 0.25;
        double pixels = static_cast<double>(*probe.height) * static_cast<double>(*probe.width);
        double cap = budget * (pixels * rate);
        choice.per_pixel = target / (pixels * rate);
        target = std::fmin(target, cap);
    }
    choice.target = target;
    return choice;
}

bool below_floor(const RateChoice& choice) {
    return choice.target && choice.per_pixel && *choice.per_pixel < BITRATE_FLOOR_BITS_PER_PIXEL;
}

}  // namespace

std::optional<std::uint64_t> target_bitrate(const Probe& probe, OutputCodec codec) {
    RateChoice choice = follow_source(probe, codec);
    if (!choice.target || below_floor(choice)) return std::nullopt;
    return round_to_u64(*choice.target);
}

bool bitrate_below_floor(const Probe& probe, OutputCodec codec) { return below_floor(follow_source(probe, codec)); }

}  // namespace exporter
