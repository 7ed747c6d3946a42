#include "export/segments.hpp"

#include <cmath>

#include "export/file_arg.hpp"
#include "export/probe_output.hpp"
#include "export/process.hpp"
#include "export/text.hpp"
#include "util/number_text.hpp"

namespace exporter {

SeekSplit seek_split(double start, double duration, const std::vector<double>& keyframes) {
    SeekSplit split;
    double s = start > 0 ? start : 0;  // NaN compares false
    split.duration = duration > 0 ? duration : 0;
    if (s <= 0) return split;
    if (keyframes.empty()) {
        // Without keyframes the input is entered at the whole second: 12.7 gives coarse 12 and
        // fine 0.7.
        split.coarse = std::floor(s);
    } else {
        // Binary search for the first keyframe after s, so the list must be in ascending order.
        // For {0, 2, 4} and s = 3 it ends at lo = 2, giving coarse 2 and fine 1. A keyframe equal
        // to s is itself chosen.
        std::size_t lo = 0, hi = keyframes.size();
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (keyframes[mid] > s) hi = mid;
            else lo = mid + 1;
        }
        // When every keyframe lies after s the first one is used, and fine is then clamped to 0.
        split.coarse = lo == 0 ? keyframes[0] : keyframes[lo - 1];
    }
    split.fine = std::max(s - split.coarse, 0.0);
    return split;
}

FrameSpan frame_span(double start, double duration, std::optional<double> fps) {
    double s = start > 0 ? start : 0;  // NaN compares false
    double d = duration > 0 ? duration : 0;
    if (!fps || !(*fps >= 1 && *fps <= 240) || d == 0) return {s, d};
    // A frame a millionth of a frame before a time counts as at that time (printed times are rounded).
    constexpr double slack = 1e-6;
    const double first = std::ceil(s * *fps - slack);
    const double end = std::ceil((s + d) * *fps - slack);
    return {first / *fps, (end - first) / *fps};
}

std::vector<std::string> segment_args(const SegmentCut& cut) {
    static const std::vector<double> no_keyframes;
    const ColorPlan& plan = *cut.plan;
    // The cut runs from the first frame of the interval for a whole number of frames, so that
    // audio and video of a segment start together and last as long.
    FrameSpan span = frame_span(cut.start, cut.duration, cut.fps);
    SeekSplit split = seek_split(span.start, span.duration, cut.keyframes ? *cut.keyframes : no_keyframes);
    std::vector<std::string> args{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    auto hw = input_args(cut.decoder);
    args.insert(args.end(), hw.begin(), hw.end());
    auto device = encoder_device_args(cut.encoder.backend);
    args.insert(args.end(), device.begin(), device.end());
    args.insert(args.end(), {"-ss", util::fixed_text(split.coarse, 6), "-i", file_arg(cut.source)});
    args.insert(args.end(), {"-ss", util::fixed_text(split.fine, 6), "-t", util::fixed_text(split.duration, 6)});
    std::string filter = encoder_input_filter(cut.encoder.codec, cut.encoder.backend);
    if (plan.convert_to_bt709) filter = "scale=out_color_matrix=bt709:out_range=tv," + filter;
    args.insert(args.end(), {"-vf", filter});
    auto enc = encoder_args(cut.encoder.codec, cut.encoder.backend, cut.bitrate);
    args.insert(args.end(), enc.begin(), enc.end());
    args.insert(args.end(), {"-color_primaries", plan.primaries, "-color_trc", plan.transfer, "-colorspace",
                             plan.matrix, "-color_range", "tv"});
    if (cut.encoder.backend == EncoderBackend::Software && cut.encoder.codec == OutputCodec::Hevc) {
        std::string params = "colorprim=" + plan.primaries + ":transfer=" + plan.transfer +
                             ":colormatrix=" + plan.matrix + ":repeat-headers=1";
        if (plan.master_display) {
            params += ":hdr10=1:master-display=" + *plan.master_display;
            if (plan.max_cll) params += ":max-cll=" + *plan.max_cll;
        }
        args.insert(args.end(), {"-x265-params", params});
    }
    // Lossless audio without encoder delay: the join encodes the whole audio once, so no
    // segment's priming or padding reaches the export. The timestamps stay as cut, both streams
    // from 0.
    args.insert(args.end(), {"-c:a", "alac", "-movflags", "+faststart", file_arg(cut.output)});
    return args;
}

std::expected<void, std::string> extract_segment(const std::filesystem::path& ffmpeg, const SegmentCut& cut) {
    auto run = run_process(ffmpeg, segment_args(cut), {Output::Discard, Output::Capture});
    if (!run) return std::unexpected("Failed to spawn ffmpeg for segment: " + run.error());
    if (run->success()) return {};
    return std::unexpected("ffmpeg segment extraction failed (exit " + exit_text(run->exit_code) +
                           ") for start=" + util::fixed_text(cut.start, 3) +
                           "s duration=" + util::fixed_text(cut.duration, 3) + "s: " + last_line(utf8_lossy(run->err)));
}

bool segment_has_streams(const std::filesystem::path& ffprobe, const std::filesystem::path& segment) {
    auto run = run_process(ffprobe, {"-v", "error", "-show_streams", "-of", "json", file_arg(segment)},
                           {Output::Capture, Output::Discard});
    if (!run || !run->success()) return true;  // the join judges it
    auto parsed = parse_probe_output::parse(utf8_lossy(run->out));
    // Output that cannot be parsed counts as having streams, just like a failed run.
    return !parsed || !parsed->streams.empty();
}

}  // namespace exporter
