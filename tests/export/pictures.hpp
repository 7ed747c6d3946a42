#pragma once
// Reading an export's pictures, frame times and sound back, to compare them with the source's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "export/fixtures.hpp"
#include "export/process.hpp"

namespace export_pictures {

// One kept interval as frames of a constant-rate source starting at 0.
struct FrameRange {
    long first = 0;  // the first frame at or after the start
    long count = 0;  // frames whose times fall in [start, end)
};

inline FrameRange frames_of(double start, double end, double fps) {
    const double slack = 1e-6;
    long first = static_cast<long>(std::ceil(start * fps - slack));
    long last = static_cast<long>(std::ceil(end * fps - slack));
    return {first, std::max(0L, last - first)};
}

inline std::string captured(const std::string& program, const std::vector<std::string>& args) {
    auto run = exporter::run_process(export_fixtures::program(program), args,
                                     {exporter::Output::Capture, exporter::Output::Capture});
    if (!run) throw std::runtime_error(run.error());
    if (!run->success()) throw std::runtime_error(program + " failed: " + run->err);
    return run->out;
}

// The luma planes of the frames at the given decode positions, scaled to width x height (a
// no-op for a picture of that size), in ascending position order.
inline std::vector<std::vector<std::uint8_t>> luma_frames(const std::filesystem::path& file,
                                                          std::vector<long> positions, int width, int height) {
    std::sort(positions.begin(), positions.end());
    std::string pick;
    for (long p : positions) pick += (pick.empty() ? "" : "+") + std::string("eq(n,") + std::to_string(p) + ")";
    std::string raw = captured("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:v:0", "-vf",
                                          "select='" + pick + "',scale=" + std::to_string(width) + ":" +
                                              std::to_string(height) + ",format=gray",
                                          "-vsync", "0", "-f", "rawvideo", "-"});
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t at = 0; at + size <= raw.size(); at += size)
        frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                            raw.begin() + static_cast<std::ptrdiff_t>(at + size));
    return frames;
}

inline double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    double mse = sum / double(std::max<std::size_t>(1, a.size()));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Frames of the file that are one flat grey (what a starved encoder gives), read at 64x36.
inline int flat_grey_frames(const std::filesystem::path& file) {
    std::string raw = captured("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:v:0", "-vf",
                                          "scale=64:36,format=gray", "-vsync", "0", "-f", "rawvideo", "-"});
    const std::size_t size = 64 * 36;
    int grey = 0;
    for (std::size_t at = 0; at + size <= raw.size(); at += size) {
        auto begin = reinterpret_cast<const std::uint8_t*>(raw.data() + at);
        auto [lo, hi] = std::minmax_element(begin, begin + size);
        double mean = std::accumulate(begin, begin + size, 0.0) / double(size);
        if (*hi - *lo < 8 && std::abs(mean - 128) < 4) ++grey;
    }
    return grey;
}

// The video's presentation times, ascending.
inline std::vector<double> frame_times(const std::filesystem::path& file) {
    std::string out = captured("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                                           "-of", "csv=p=0", file.string()});
    std::vector<double> times;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        if (end > at) times.push_back(std::strtod(out.c_str() + at, nullptr));
        at = end + 1;
    }
    std::sort(times.begin(), times.end());
    return times;
}

inline double duration_of(const std::filesystem::path& file) {
    return std::strtod(
        captured("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string()})
            .c_str(),
        nullptr);
}

inline std::string stream_facts(const std::filesystem::path& file) {
    return captured("ffprobe", {"-v", "error", "-show_streams", "-of", "json", file.string()});
}

constexpr int SOUND_RATE = 8000;

// The first audio stream as mono samples at SOUND_RATE.
inline std::vector<float> sound(const std::filesystem::path& file) {
    std::string raw = captured("ffmpeg", {"-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar",
                                          std::to_string(SOUND_RATE), "-f", "s16le", "-"});
    std::vector<float> out(raw.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::int16_t v = static_cast<std::int16_t>(static_cast<std::uint8_t>(raw[2 * i]) |
                                                   (static_cast<std::uint8_t>(raw[2 * i + 1]) << 8));
        out[i] = float(v);
    }
    return out;
}

// Where the source's sound at `source_time` is heard in the export, measured from where the
// export's picture of that time is shown (`shown_at`): the lag (seconds) of the best match of a
// 60 ms stretch of noise within +-`reach`. Positive: the sound comes late.
inline double sound_lag(const std::vector<float>& source, const std::vector<float>& exported, double source_time,
                        double shown_at, double reach = 0.12) {
    const long window = SOUND_RATE * 60 / 1000;
    const long from = static_cast<long>(std::lround(source_time * SOUND_RATE));
    const long base = static_cast<long>(std::lround(shown_at * SOUND_RATE));
    const long span = static_cast<long>(std::lround(reach * SOUND_RATE));
    if (from < 0 || from + window > static_cast<long>(source.size())) return 1e9;
    double best = -1;
    long best_lag = 0;
    for (long lag = -span; lag <= span; ++lag) {
        long at = base + lag;
        if (at < 0 || at + window > static_cast<long>(exported.size())) continue;
        double xy = 0, yy = 0;
        for (long i = 0; i < window; ++i) {
            xy += double(source[from + i]) * exported[at + i];
            yy += double(exported[at + i]) * exported[at + i];
        }
        double score = yy > 0 ? xy / std::sqrt(yy) : 0;
        if (score > best) best = score, best_lag = lag;
    }
    return double(best_lag) / SOUND_RATE;
}

}  // namespace export_pictures
