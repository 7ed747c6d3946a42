/*
 * Builds the one-line log texts for analysed and skipped frames. Both kinds start with the same
 * clock and frame number, so their lines align and can be searched alike.
 */
#include "analysis/infer/frame_log.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "util/number_text.hpp"

namespace analysis::run {
namespace {

std::string prefix(std::uint64_t frame_idx, double t, std::string_view suffix) {
    std::string text = "[" + frame_clock(t) + "] frame " + std::to_string(frame_idx);
    text += suffix;
    text += ":";
    return text;
}

}  // namespace

std::string frame_clock(double t) {
    // Whole tenths first: splitting the seconds and rounding the fraction afterwards would carry
    // wrongly (12.96 s must read 13.0, not 12.10).
    double scaled = std::floor(t * 10.0 + 0.5);
    // Written as a negated comparison so that NaN, for which every comparison is false, becomes 0
    // along with negative times. The upper limit below handles infinity, because converting a
    // double outside the integer's range is undefined.
    if (!(scaled >= 0.0)) scaled = 0.0;
    const double limit = static_cast<double>(std::numeric_limits<long long>::max() / 2);
    if (scaled > limit) scaled = limit;
    const long long tenths = static_cast<long long>(scaled);
    // For t = 3725.25 the tenths are 37253, so whole is 3725 and the text reads 01:02:05.3. Hours
    // aren't wrapped at 24.
    const long long whole = tenths / 10;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%lld", whole / 3600, (whole % 3600) / 60, whole % 60,
                  tenths % 10);
    return buf;
}

std::string frame_log(std::uint64_t frame_idx, const std::vector<rfdetr::Detection>& detections, const Timings& timings,
                      std::string_view suffix, double t) {
    // Holds only the passes that have a timing; with neither, the brackets at the end of the line
    // stay empty.
    std::string times;
    if (timings.run_full) times = "full " + util::fixed_text(*timings.run_full, 1) + "ms";
    if (timings.run_crop) {
        if (!times.empty()) times += ' ';
        times += "crop " + util::fixed_text(*timings.run_crop, 1) + "ms";
    }
    std::string line = prefix(frame_idx, t, suffix);
    if (detections.empty()) return line + " miss [" + times + "]";
    line += " " + std::to_string(detections.size()) + " det, ";
    // The count before this covers all detections, but only the first three are spelled out, in
    // the order given.
    for (std::size_t i = 0; i < detections.size() && i < 3; ++i) {
        const auto& d = detections[i];
        if (i) line += ' ';
        line += util::fixed_text(d.conf, 3) + "@(" + util::number_text(d.cx) + "," + util::number_text(d.cy) + ")/";
        line += d.pass ? std::string(geometry::pass_name(*d.pass)) : std::string("?");
    }
    return line + " [" + times + "]";
}

std::string skip_log(std::uint64_t frame_idx, double t) { return prefix(frame_idx, t, "") + " skip"; }

}  // namespace analysis::run
