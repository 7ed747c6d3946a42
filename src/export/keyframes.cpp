/*
 * Runs ffprobe to list the keyframe times of the first video stream. probe_keyframes first asks
 * for packet times and flags, which needs no decoding, and turns to the key-frame listing only
 * when no usable time came out of that. Both parsers share the same line splitter and time reader,
 * and skip lines they cannot use instead of failing.
 */
#include "export/keyframes.hpp"

#include <algorithm>
#include <cmath>

#include "export/console.hpp"
#include "export/file_arg.hpp"
#include "export/numbers.hpp"
#include "export/process.hpp"
#include "export/text.hpp"
#include "util/number_text.hpp"

namespace exporter {

namespace {

// Lines at line feeds, a carriage return ending a line dropped.
template <class Fn>
void for_each_line(std::string_view text, Fn fn) {
    // A last line without a line feed is still passed on, and a line feed at the very end adds no
    // empty line: "a\r\nb\n" gives "a" and "b".
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        fn(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}

std::optional<double> finite_time(std::string_view text) {
    auto v = util::parse_decimal(trim(text));
    // Infinities and NaN stop here, which total_less depends on: a NaN would break the ordering
    // that the sort requires.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// IEEE total order for finite values: -0 sorts before +0.
bool total_less(double a, double b) {
    if (a != b) return a < b;
    return std::signbit(a) && !std::signbit(b);
}

}  // namespace

std::vector<double> parse_packet_keyframes(std::string_view text) {
    std::vector<double> times;
    for_each_line(text, [&](std::string_view raw) {
        std::string_view line = trim(raw);
        std::size_t comma = line.find(',');
        if (line.empty() || comma == std::string_view::npos) return;
        std::string_view flags = trim(line.substr(comma + 1));
        // The flags are all the text after the first comma, so a K anywhere in it marks a
        // keyframe.
        if (flags.find('K') == std::string_view::npos) return;
        if (auto t = finite_time(line.substr(0, comma))) times.push_back(*t);
    });
    std::stable_sort(times.begin(), times.end(), total_less);
    // unique drops only neighbours, so the sort must come first. The lines "2.0,K__", "1.0,___",
    // "0.5,K__", "2.0,K__" give 0.5 and 2.0.
    times.erase(std::unique(times.begin(), times.end(), [](double a, double b) { return a == b; }), times.end());
    return times;
}

std::vector<double> parse_frame_keyframes(std::string_view text) {
    std::vector<double> times;
    for_each_line(text, [&](std::string_view raw) {
        // Without a comma, find gives npos and substr takes the whole line.
        std::string_view part = trim(raw.substr(0, raw.find(',')));
        if (part.empty()) return;
        if (auto t = finite_time(part)) times.push_back(*t);
    });
    return times;
}

std::expected<std::vector<double>, std::string> probe_keyframes(const std::filesystem::path& ffprobe,
                                                                const std::string& source) {
    const std::string input = file_arg(source);
    auto packets = run_process(
        ffprobe,
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags", "-of", "csv=p=0", input},
        {Output::Capture, Output::Capture});
    if (!packets) return std::unexpected("Failed to spawn ffprobe for keyframes: " + packets.error());
    auto times = parse_packet_keyframes(utf8_lossy(packets->out));
    // The exit code does not decide here: times printed before ffprobe failed are still used.
    if (!times.empty()) return times;

    console::err("Packet keyframe probe returned 0 entries (exit " + exit_text(packets->exit_code) +
                 "); stderr: " + std::string(trim(utf8_lossy(packets->err))));
    auto frames = run_process(ffprobe,
                              {"-v", "error", "-select_streams", "v:0", "-skip_frame", "nokey", "-show_entries",
                               "frame=pts_time", "-of", "csv=p=0", input},
                              {Output::Capture, Output::Capture});
    if (!frames) return std::unexpected("Failed to spawn ffprobe for keyframe frame fallback: " + frames.error());
    times = parse_frame_keyframes(utf8_lossy(frames->out));
    console::err("Frame-based keyframe probe found " + std::to_string(times.size()) + " entries (exit " +
                 exit_text(frames->exit_code) + ")");
    // An empty list is a normal result, so the caller must be ready for a source without known
    // keyframes.
    return times;
}

}  // namespace exporter
