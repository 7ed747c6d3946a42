// Peak resident memory of one analysis (stand-in model, one session) on a 60 s and a 240 s video, each in a fresh
// process: the channels bound what is in flight, so the peak must not grow with the video's length.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string_view>

#include "child_process.hpp"
#include "fixtures.hpp"
#include "measures.hpp"
#include "memory_child.hpp"
#include "pipeline_run.hpp"
#include "whole_run.hpp"

namespace bench {
namespace {

constexpr std::string_view kPeakPrefix = "peak-rss-kib ";

// The process's own peak resident set (VmHWM). Not the child's ru_maxrss as the parent sees it:
// a child spawned through vfork and exec starts that figure at the parent's own peak.
long own_peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

}  // namespace

int memory_child(int argc, char** argv) {
    const bool with_model = std::strcmp(argv[1], kPipelineChildFlag) != 0;
    if (argc != (with_model ? 5 : 4)) return 2;
    int seconds = 0;
    auto [end, ec] = std::from_chars(argv[3], argv[3] + std::strlen(argv[3]), seconds);
    if (ec != std::errc() || *end != '\0') return 2;
    const analysis::run::RunRequest request = standard_request(argv[2], seconds);
    std::string error;
    if (with_model) {
        if (auto r = whole_run(request, stand_in_model(), argv[4], 1); !r) error = r.error();
    } else if (auto r = run_pipeline(request); !r) {
        error = r.error();
    }
    if (!error.empty()) {
        std::cerr << error << "\n";
        return 1;
    }
    std::cerr << kPeakPrefix << own_peak_rss_kib() << "\n";
    return 0;
}

void measure_memory(const Options& options, Report& report) {
    VideoSpec short_video{1920, 1080, 30, 60};
    VideoSpec long_video{1920, 1080, 30, 240};
    if (options.smoke) short_video = {320, 180, 30, 2}, long_video = {320, 180, 30, 4};
    const std::string name = "memory: peak RSS, " + std::to_string(long_video.seconds) + " s vs " +
                             std::to_string(short_video.seconds) + " s video";
    // Chosen here, so that both children find the same cached choice.
    if (auto choice = fresh_provider_choice(stand_in_model(), analysis_dir(options)); !choice)
        return report.failed(name, choice.error());
    long peak[2] = {0, 0};
    const VideoSpec* specs[2] = {&short_video, &long_video};
    for (int i = 0; i < 2; ++i) {
        auto video = fixture_video(options.work, *specs[i]);
        if (!video) return report.failed(name, video.error());
        const ChildResult r = run_child({self_path(), kMemoryChildFlag, video->string(),
                                         std::to_string(specs[i]->seconds), analysis_dir(options).string()});
        if (!r.ok) {
            const std::string why = r.last_error_line.empty() ? "" : ": " + r.last_error_line;
            return report.failed(name, "the analysis of " + video->filename().string() + " failed" + why);
        }
        if (!r.last_error_line.starts_with(kPeakPrefix))
            return report.failed(name, "the analysis of " + video->filename().string() + " reported no peak");
        peak[i] = std::strtol(r.last_error_line.c_str() + kPeakPrefix.size(), nullptr, 10);
    }
    const double ratio = static_cast<double>(peak[1]) / static_cast<double>(peak[0]);
    report.add(Row{name, mib(peak[1]), mib(peak[0]), ratio, "<= 1.10", ratio <= 1.10});
}

}  // namespace bench
