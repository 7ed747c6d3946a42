// Whole analyses with the stand-in model through the application's run function (CPU provider):
// seconds of video analysed per second of wall time, for 1 to 3 sessions, and how that scales
// with sessions. Each run loads its sessions; that load is shown apart from the analysis.
#include "fixtures.hpp"
#include "measures.hpp"
#include "pipeline_run.hpp"
#include "util/number_text.hpp"
#include "whole_run.hpp"

namespace bench {

std::filesystem::path stand_in_model() { return std::filesystem::path(VELMORA_SOURCE_DIR) / "resources/model/velmora-rally.onnx"; }

std::filesystem::path analysis_dir(const Options& options) { return options.work / "analysis"; }

void measure_model(const Options& options, Report& report) {
    VideoSpec spec;
    if (options.smoke) spec = VideoSpec{320, 180, 30, 1};
    const std::string label = std::to_string(spec.seconds) + " s video";
    auto video = fixture_video(options.work, spec);
    if (!video) return report.failed("model: " + label, video.error());
    const std::string choice_name = "model: provider choice, first run on a device (CPU benchmark)";
    auto choice = fresh_provider_choice(stand_in_model(), analysis_dir(options));
    if (!choice) return report.failed(choice_name, choice.error());
    report.add(Row{choice_name, millis(*choice), "", std::nullopt, "", std::nullopt});

    const analysis::run::RunRequest request = standard_request(video->string(), spec.seconds);
    double one_session = 0;
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "model: " + std::to_string(n) + " session" + (n == 1 ? "" : "s") + ", " + label;
        auto run = whole_run(request, stand_in_model(), analysis_dir(options), n);
        if (!run) return report.failed(name, run.error());
        const double speed = spec.seconds / run->analysis_seconds;  // video seconds per wall second
        if (n == 1) one_session = speed;
        std::string value = secs(run->analysis_seconds) + " after a load of " + millis(run->load_seconds) + ", " +
                            util::fixed_text(run->frames / run->analysis_seconds, 1) + " frames/s";
        if (n > 1) value += ", x" + util::fixed_text(speed / one_session, 2) + " of 1 session";
        report.add(Row{name, value, "video " + secs(spec.seconds), speed, "> 1.00", speed > 1.0});
    }
}

}  // namespace bench
