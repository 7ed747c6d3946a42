/*
 * Estimates the source's video rate, then caps it by frame size, frame rate and codec. A missing
 * or zero rate gives no target, so encoder_args falls back to its fixed quality.
 */
#include "export/bitrate.hpp"

#include <algorithm>
#include <cmath>

#include "export/numbers.hpp"

namespace exporter {

std::optional<std::uint64_t> target_bitrate(const Probe& probe, OutputCodec codec) {
    std::uint64_t source;
    if (probe.video_bit_rate) {
        source = *probe.video_bit_rate;
    } else if (probe.format_bit_rate) {
        // The container's rate includes the sound, so the audio share comes off first. The
        // comparison on the next line keeps the unsigned subtraction from wrapping.
        std::uint64_t audio = probe.audio_bit_rate.value_or(128000);
        source = *probe.format_bit_rate > audio ? *probe.format_bit_rate - audio : 0;
    } else {
        return std::nullopt;
    }
    if (source == 0) return std::nullopt;

    const auto& vc = probe.video_codec;
    bool denser_source = vc && (*vc == "hevc" || *vc == "vp9" || *vc == "av1");
    double target = static_cast<double>(source) * (codec == OutputCodec::H264 && denser_source ? 1.5 : 1.0);

    if (probe.width && probe.height) {
        // A NaN frame rate stays NaN through the clamp; fmin then keeps the target.
        double fps = probe.fps.value_or(30.0);
        double rate = std::isnan(fps) ? fps : std::clamp(fps, 1.0, 240.0);
        double budget = codec == OutputCodec::Hevc ? 0.18 : 0.25;
        double pixels = static_cast<double>(*probe.height) * static_cast<double>(*probe.width);
        // 1920x1080 at 30 fps for H.264 gives 0.25 * 62208000 = 15552000 bits per second.
        double cap = budget * (pixels * rate);
        target = std::fmin(target, cap);
    }
    return round_to_u64(target);
}

}  // namespace exporter
