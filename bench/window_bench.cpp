// The in-window engine (ONNX Runtime Web in "cpu" mode, one analysis worker) in headless chromium
// against the native engine (one session) on the same clip, model and run options: frames per
// second of each, from the start of the run to its end, the model load left out. The browser side
// is the Playwright benchmark web/bench/engine-speed.bench.ts, run as a child on the web export
// (web/out), with a plan file in and a result file out.
#include <fstream>

#include "app/json.hpp"
#include "child_process.hpp"
#include "cost_model.hpp"
#include "fixtures.hpp"
#include "measures.hpp"
#include "pipeline_run.hpp"
#include "util/number_text.hpp"
#include "whole_run.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

const fs::path kWeb = fs::path(VELMORA_SOURCE_DIR) / "web";

// The in-window engine's run options with the native request's values.
json run_options(const analysis::run::RunRequest& r) {
    json area = nullptr;
    if (r.area_polygon) {
        area = json::array();
        for (const auto& p : *r.area_polygon) area.push_back({{"x", p.x}, {"y", p.y}});
    }
    return {{"startTime", r.start_time},
            {"startFrame", r.start_frame},
            {"targetFps", r.target_fps},
            {"durationSec", r.duration_sec},
            {"areaPolygon", area},
            {"drawPreview", r.draw_preview},
            {"cropOnlyWithRoi", r.crop_only_with_roi},
            {"idleSampling", r.idle_sampling},
            {"idleWindowSec", r.idle_window_sec},
            {"idleStride", r.idle_stride},
            {"idleIgnoreStatic", r.idle_ignore_static},
            {"idleKeepAliveSec", r.idle_keep_alive_sec},
            {"idleHitMinConf", r.idle_hit_min_conf},
            {"frameSource", "auto"},
            {"idleAudit", false}};
}

struct Model {
    std::string name;
    fs::path file;
};

struct WindowRun {
    std::uint64_t frames = 0;
    double seconds = 0;
    std::string session;
};

// Runs the browser side; its output is kept in window/playwright.log.
std::expected<std::vector<WindowRun>, std::string> in_window(const fs::path& dir, const fs::path& clip,
                                                             const std::vector<Model>& models, const json& options,
                                                             int timeout_seconds) {
    if (!fs::exists(kWeb / "out" / "index.html"))
        return std::unexpected("no web export in web/out: build it first (scripts/bench does)");
    const fs::path plan = dir / "plan.json", out = dir / "result.json", log = dir / "playwright.log";
    json list = json::array();
    for (const Model& m : models) list.push_back({{"name", m.name}, {"path", m.file.string()}});
    std::ofstream(plan) << json{
        {"clip", clip.string()},
        {"models", list},
        {"options", options},
        {"out", out.string()},
        {"timeoutSeconds",
         timeout_seconds}}.dump(2);
    std::error_code ec;
    fs::remove(out, ec);
    const ChildResult r =
        run_child({"npx", "--no-install", "playwright", "test", "-c", "playwright.bench.config.ts", "engine-speed"},
                  {kWeb, {"VELMORA_BENCH_WINDOW=" + plan.string()}, log});
    if (!r.ok) return std::unexpected("the browser run failed (" + log.string() + "): " + r.last_error_line);
    std::vector<WindowRun> runs;
    try {
        std::ifstream in(out);
        for (const json& j : json::parse(in))
            runs.push_back({j.at("frames").get<std::uint64_t>(), j.at("seconds").get<double>(),
                            j.at("session").get<std::string>()});
    } catch (const std::exception& e) {
        return std::unexpected(out.string() + ": " + e.what());
    }
    if (runs.size() != models.size()) return std::unexpected(out.string() + ": not one result per model");
    return runs;
}

}  // namespace

void measure_window(const Options& options, Report& report) {
    // One second: the cost model takes seconds per inference in the browser.
    VideoSpec spec{1920, 1080, 30, 1};
    if (options.smoke) spec = VideoSpec{320, 180, 30, 1};
    const std::string label =
        std::to_string(spec.width) + "x" + std::to_string(spec.height) + " " + std::to_string(spec.seconds) + " s clip";
    const std::string name = "window: in-window engine (cpu, 1 worker), " + label;
    auto clip = match_video(options.work, spec, {{0, spec.seconds}});
    if (!clip) return report.failed(name, clip.error());
    auto cost = cost_model(options);
    if (!cost) return report.failed(name, cost.error());
    const std::vector<Model> models{{"stand-in model", stand_in_model()}, {"cost model", cost->file}};
    const analysis::run::RunRequest request = standard_request(clip->string(), spec.seconds);

    const fs::path dir = options.work / "window";
    std::error_code ec;
    fs::create_directories(dir, ec);
    auto web = in_window(dir, *clip, models, run_options(request), options.smoke ? 120 : 3600);
    if (!web) return report.failed(name, web.error());
    for (std::size_t i = 0; i < models.size(); ++i) {
        const std::string row = "window: " + models[i].name + ", in-window engine (cpu, 1 worker), " + label;
        const WindowRun& w = (*web)[i];
        if (w.session.find("mode=cpu") == std::string::npos)
            return report.failed(row, "the worker's session is not in cpu mode: " + w.session);
        auto native = whole_run(request, models[i].file, dir / "analysis", 1);
        if (!native) return report.failed(row, native.error());
        const double window_fps = w.frames / w.seconds;
        const double native_fps = native->frames / native->analysis_seconds;
        report.add(Row{
            row,
            util::fixed_text(window_fps, 2) + " frames/s (" + std::to_string(w.frames) + " in " + secs(w.seconds) + ")",
            "native engine, 1 session " + util::fixed_text(native_fps, 2) + " frames/s", window_fps / native_fps, "",
            std::nullopt});
    }
}

}  // namespace bench
