// The analysis pipeline without the model against decoding alone: the ffmpeg program decoding
// the same file to the null muxer with the same (automatic) thread count.
#include <thread>

#include "analysis/decode/decode_loop.hpp"
#include "analysis/decode/decoder_ffmpeg.hpp"
#include "child_process.hpp"
#include "fixtures.hpp"
#include "measures.hpp"
#include "pipeline_run.hpp"
#include "timing.hpp"

namespace bench {
namespace {

// Runs ffmpeg as a child with audio dropped and the output discarded. The time is the one
// run_child reports for the child, whereas the other sides are timed inside this process.
std::expected<double, std::string> ffmpeg_null(const std::string& video) {
    const ChildResult r = run_child({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "0", "-i",
                                     video, "-an", "-f", "null", "-"});
    if (!r.ok) return std::unexpected("ffmpeg could not decode " + video + ": " + r.last_error_line);
    return r.seconds;
}

// The reader alone, every decoded frame converted to BGRA.
std::expected<double, std::string> reader_only(const std::string& video) {
    // The callback requests each frame's pixel view and reads one byte of it, so no frame is
    // dropped untouched. It returns true every time and stop stays false, so neither one cuts the
    // decode short. The decoder's error is reduced to its message because wall_seconds carries
    // string errors.
    return wall_seconds([&]() -> std::expected<void, std::string> {
        std::atomic<bool> stop{false};
        std::uint64_t sum = 0;
        auto r = analysis::decoder_ffmpeg::decode(
            video, stop,
            [&](const analysis::decoder::DecodedFrame& f) {
                sum += f.pixel_view().data[0];
                return true;
            },
            0.0);
        if (!r) return std::unexpected(r.error().message);
        return {};
    });
}

}  // namespace

void measure_pipeline(const Options& options, Report& report) {
    VideoSpec spec;
    if (options.smoke) spec = VideoSpec{320, 180, 30, 2};
    const std::string label =
        std::to_string(spec.width) + "x" + std::to_string(spec.height) + " " + std::to_string(spec.seconds) + " s";
    auto video = fixture_video(options.work, spec);
    if (!video) return report.failed("pipeline: " + label, video.error());
    const std::string path = video->string();
    const int rounds = options.smoke ? 1 : options.repeat;

    const analysis::run::RunRequest request = standard_request(path, spec.seconds);
    // The order is fixed: the rows below read the results by index, 0 being the ffmpeg reference
    // and 3 the full pipeline. The lambdas capture path and request by reference, so both must
    // outlive best_of.
    std::vector<Timed> sides = {
        [&] { return ffmpeg_null(path); },
        [&] { return reader_only(path); },
        [&] { return time_frame_source(request); },
        [&]() -> std::expected<double, std::string> {
            auto r = run_pipeline(request);
            if (!r) return std::unexpected(r.error());
            return r->seconds;
        },
    };
    auto best = best_of(rounds, sides);
    // One failing side in one round ends the whole measure: a single failed row is reported and
    // the times already taken are dropped.
    if (!best) return report.failed("pipeline: " + label, best.error());
    const double ref = (*best)[0];
    const std::string reference = "ffmpeg -f null " + secs(ref);
    report.add(Row{"decode: ffmpeg to the null muxer, " + label, secs(ref), "", std::nullopt, "", std::nullopt});
    report.add(Row{"decode: FFmpeg reader, every frame converted to BGRA", secs((*best)[1]), reference,
                   (*best)[1] / ref, "", std::nullopt});
    report.add(Row{"pipeline: decoder thread (sampling 15/s, full+crop passes)", secs((*best)[2]), reference,
                   (*best)[2] / ref, "", std::nullopt});
    // The only row here with a target. With a reference of 2.00 s, a pipeline time of 2.50 s gives
    // 1.25 and meets it, while 2.70 s gives 1.35 and does not.
    const double r = (*best)[3] / ref;
    report.add(Row{"pipeline: + scheduler, delivery, fixed-output runner", secs((*best)[3]), reference, r, "<= 1.30",
                   r <= 1.3});
}

}  // namespace bench
