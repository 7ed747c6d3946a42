/*
 * Learns what a source is by running ffprobe and reducing its JSON to one flat Probe. probe_source
 * starts the program, read_stream_probe parses the output and condense picks the streams that
 * count. A second run fetches HDR10 data only when the transfer is "smpte2084". Failure of the
 * first run is an error, but failure of the second just leaves the HDR10 fields absent.
 */
#include "export/probe.hpp"

#include "export/file_arg.hpp"
#include "export/hdr10.hpp"
#include "export/numbers.hpp"
#include "export/process.hpp"
#include "export/text.hpp"

namespace exporter {

namespace {

std::optional<std::uint64_t> bit_rate_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return parse_bit_rate(*text);
}

}  // namespace

Probe condense(const parse_probe_output::FfProbe& ffprobe) {
    Probe p;
    bool have_video = false;
    for (const auto& s : ffprobe.streams) {
        // A separate flag is needed because the first video stream may lack a codec name; testing
        // video_codec would then let a later stream overwrite its fields.
        if (s.codec_type == "video" && !have_video) {
            have_video = true;
            p.video_codec = s.codec_name;
            // The average rate stands in only when r_frame_rate is absent. An r_frame_rate of
            // "0/0" leaves fps absent.
            if (s.r_frame_rate) p.fps = parse_fraction(*s.r_frame_rate);
            else if (s.avg_frame_rate) p.fps = parse_fraction(*s.avg_frame_rate);
            p.width = s.width;
            p.height = s.height;
            p.pix_fmt = s.pix_fmt;
            p.color_transfer = s.color_transfer;
            p.color_primaries = s.color_primaries;
            p.color_space = s.color_space;
            p.video_bit_rate = bit_rate_of(s.bit_rate);
        } else if (s.codec_type == "audio" && !p.audio_codec) {
            // A stream without a codec name leaves this empty, so the next audio stream is tried
            // and replaces the bit rate as well.
            p.audio_codec = s.codec_name;
            p.audio_bit_rate = bit_rate_of(s.bit_rate);
        }
    }
    if (ffprobe.format) {
        p.format_name = ffprobe.format->format_name;
        p.format_bit_rate = bit_rate_of(ffprobe.format->bit_rate);
    }
    return p;
}

std::expected<Probe, std::string> read_stream_probe(std::string_view stdout_text) {
    auto parsed = parse_probe_output::parse(utf8_lossy(stdout_text));
    if (!parsed) return std::unexpected("Invalid ffprobe JSON: " + parsed.error());
    return condense(*parsed);
}

std::expected<Probe, std::string> probe_source(const std::filesystem::path& ffprobe, const std::string& source) {
    const std::string input = file_arg(source);
    auto run = run_process(ffprobe, {"-v", "error", "-show_format", "-show_streams", "-of", "json", input},
                           {Output::Capture, Output::Capture});
    if (!run) return std::unexpected("Failed to spawn ffprobe: " + run.error());
    if (!run->success())
        return std::unexpected("ffprobe failed (exit " + exit_text(run->exit_code) + "): " + utf8_lossy(run->err));
    auto probe = read_stream_probe(run->out);
    if (!probe) return probe;

    // An absent transfer compares unequal, so it needs no check of its own.
    if (probe->color_transfer == "smpte2084") {
        // "%+#1" stops reading after one packet, which avoids going through the whole file for
        // data taken from the first frame.
        auto side = run_process(ffprobe,
                                {"-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#1", "-show_frames",
                                 "-show_entries", "frame=side_data_list", "-of", "json", input},
                                {Output::Capture, Output::Capture});
        if (side) {
            auto [master, cll] = parse_hdr10_side_data(utf8_lossy(side->out));
            probe->master_display = std::move(master);
            probe->max_cll = std::move(cll);
        }
    }
    return probe;
}

}  // namespace exporter
