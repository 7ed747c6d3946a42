// Whole analyses with the stand-in model on the real runtime (CPU provider): seconds of video
// analysed per second of wall time, for 1 to 3 sessions, and how that scales with sessions.
#include "fixtures.hpp"
#include "measures.hpp"
#include "pipeline_run.hpp"

namespace bench {

std::filesystem::path stand_in_model() { return std::filesystem::path(VELMORA_SOURCE_DIR) / "resources/model/velmora-rally.onnx"; }

void measure_model(const Options& options, Report& report) {
    VideoSpec spec;
    if (options.smoke) spec = VideoSpec{320, 180, 30, 1};
    const std::string label = std::to_string(spec.seconds) + " s video";
    auto video = fixture_video(options.work, spec);
    if (!video) return report.failed("model: " + label, video.error());
    const analysis::run::RunRequest request = standard_request(video->string(), spec.seconds);
    double one_session = 0;
    for (int n = 1; n <= 3; ++n) {
        const std::string name = "model: " + std::to_string(n) + " session" + (n == 1 ? "" : "s") + ", " + label;
        auto run = run_pipeline(request, Sessions{n, stand_in_model()});
        if (!run) return report.failed(name, run.error());
        const double speed = spec.seconds / run->seconds;  // video seconds per wall second
        if (n == 1) one_session = speed;
        std::string value = secs(run->seconds) + ", " + fixed(run->frames / run->seconds, 1) + " frames/s";
        if (n > 1) value += ", x" + fixed(speed / one_session, 2) + " of 1 session";
        report.add(Row{name, value, "video " + secs(spec.seconds), speed, "> 1.00", speed > 1.0});
    }
}

}  // namespace bench
