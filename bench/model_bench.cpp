// Whole analyses with the cost model through the application's run function (CPU provider) on a
// synthetic match with rallies and pauses: seconds of video analysed per second of wall time, for
// 1 to 3 sessions without idle sampling, and for 1 and 3 with it. Each run loads its sessions;
// that load is shown apart from the analysis.
#include <algorithm>

#include "cost_model.hpp"
#include "fixtures.hpp"
#include "measures.hpp"
#include "pipeline_run.hpp"
#include "util/number_text.hpp"
#include "whole_run.hpp"

namespace bench {

std::filesystem::path stand_in_model() {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "resources/model/velmora-rally.onnx";
}

std::filesystem::path analysis_dir(const Options& options) { return options.work / "analysis"; }

namespace {

std::string sessions_text(int n) { return std::to_string(n) + " session" + (n == 1 ? "" : "s"); }

// "1 h of video in 84 min" at `speed` seconds of video per second.
std::string hour_of_video(double speed) { return "1 h of video in " + util::fixed_text(60.0 / speed, 0) + " min"; }

}  // namespace

void measure_model(const Options& options, Report& report) {
    // Two points of a match: a rally of 5 s and one of 4 s, with pauses of 2, 10 and 3 s.
    VideoSpec spec{1920, 1080, 30, 24};
    Rallies rallies{{2, 7}, {17, 21}};
    if (options.smoke) spec = VideoSpec{320, 180, 30, 4}, rallies = {{0.3, 1}};
    const int timed = options.smoke ? 1 : 10;

    auto model = cost_model(options);
    if (!model) return report.failed("model: cost model", model.error());
    const std::string model_name = "model: cost model, " + util::fixed_text(model->parameters / 1e6, 1) +
                                   " M parameters, " + util::fixed_text(model->gflops, 1) + " GFLOPs";
    auto cost = seconds_per_inference(model->file, timed);
    if (!cost) return report.failed(model_name, cost.error());
    auto stand_in = seconds_per_inference(stand_in_model(), timed);
    if (!stand_in) return report.failed(model_name, stand_in.error());
    report.add(Row{model_name, millis(*cost) + " per inference, one session", "stand-in model " + millis(*stand_in),
                   std::nullopt, "", std::nullopt});

    const std::string choice_name = "model: provider choice, first run on a device (CPU benchmark)";
    auto choice = fresh_provider_choice(model->file, analysis_dir(options));
    if (!choice) return report.failed(choice_name, choice.error());
    report.add(Row{choice_name, secs(choice->seconds) + ", chose " + sessions_text(static_cast<int>(choice->sessions)),
                   "", std::nullopt, "", std::nullopt});

    const std::string label = std::to_string(spec.seconds) + " s match";
    auto video = match_video(options.work, spec, rallies);
    if (!video) return report.failed("model: " + label, video.error());
    double rally_seconds = 0;
    for (const auto& [from, to] : rallies) rally_seconds += to - from;
    const std::string reference = "video " + secs(spec.seconds) + ", " +
                                  util::fixed_text(100 * rally_seconds / spec.seconds, 0) + " % in rallies";

    double idle_off[4] = {0, 0, 0, 0};  // speed by session count
    for (const bool idle : {false, true}) {
        analysis::run::RunRequest request = standard_request(video->string(), spec.seconds);
        request.idle_sampling = idle;
        for (int n = 1; n <= 3; ++n) {
            if (idle && n == 2) continue;
            const std::string name = "model: " + sessions_text(n) + ", " + label + (idle ? ", idle sampling" : "");
            auto run = whole_run(request, model->file, analysis_dir(options), n);
            if (!run) return report.failed(name, run.error());
            const double speed = spec.seconds / run->analysis_seconds;  // video seconds per wall second
            std::string value = secs(run->analysis_seconds) + " after a load of " + millis(run->load_seconds) + ", " +
                                util::fixed_text(run->frames / run->analysis_seconds, 1) + " frames/s, " +
                                hour_of_video(speed);
            if (idle) {
                value += "; " +
                         util::fixed_text(
                             static_cast<double>(run->inferences) / std::max<std::uint64_t>(run->frames, 1), 2) +
                         " inferences per frame (" + std::to_string(run->discarded) +
                         " more run ahead and dropped), x" + util::fixed_text(speed / idle_off[n], 2) +
                         " of idle sampling off";
            } else {
                idle_off[n] = speed;
                if (n > 1) value += ", x" + util::fixed_text(speed / idle_off[1], 2) + " of 1 session";
            }
            report.add(Row{name, value, reference, speed, "", std::nullopt});
        }
    }
}

}  // namespace bench
