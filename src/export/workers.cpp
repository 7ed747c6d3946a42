/*
 * Decides how many segment workers to run and which decoder and encoder pairs a cut may fall back
 * on. The worker cap comes from the decoder, codec and picture size, and the count is then fitted
 * to the threads available.
 */
#include "export/workers.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdint>

namespace exporter {

WorkerPlan plan_workers(DecoderKind decoder, const Probe& probe, unsigned available) {
    WorkerPlan plan;
    const auto& vc = probe.video_codec;
    plan.cap = decoder == DecoderKind::Software && vc && (*vc == "av1" || *vc == "hevc") ? 4 : 8;
    // The product is taken in 64 bits so that large sizes cannot overflow. Exactly 1920x1080 is
    // not halved, and an unknown size leaves the cap alone. Software-decoded HEVC at 3840x2160
    // goes from 4 to 2.
    if (probe.width && probe.height &&
        static_cast<std::uint64_t>(*probe.width) * static_cast<std::uint64_t>(*probe.height) > 2073600ull) {
        plan.cap /= 2;
        plan.halved = true;
    }
    // An available count of 0 still gives one worker.
    plan.count = std::clamp(available, 1u, plan.cap);
    return plan;
}

std::string describe_workers(const WorkerPlan& plan, DecoderKind decoder) {
    return "Using " + std::to_string(plan.count) + " workers (" +
           (decoder == DecoderKind::Software ? "software decode" : "hardware decode") +
           (plan.halved ? ", above 1080p" : "") + " \u2014 cap " + std::to_string(plan.cap) + ")";
}

unsigned available_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 4;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 4;
}

std::vector<Attempt> attempt_chain(DecoderKind decoder, EncoderKind encoder) {
    // Hardware for both gives three attempts, software for both just this one.
    std::vector<Attempt> chain{{decoder, encoder}};
    if (decoder != DecoderKind::Software) chain.push_back({DecoderKind::Software, encoder});
    if (encoder.backend != EncoderBackend::Software)
        chain.push_back({DecoderKind::Software, EncoderKind{encoder.codec, EncoderBackend::Software}});
    return chain;
}

}  // namespace exporter
