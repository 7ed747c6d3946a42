/*
 * Regenerates an ONNX model through a Python child process when file times call for it, then reads
 * its parameter count and GFLOPs from a JSON file beside it. Timing is a separate step that takes
 * any model path and loads its own runner, so the model must already exist by then. Failures in
 * either step come back as the error text.
 */
#include "cost_model.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <system_error>

#include "analysis/provider/model_runner.hpp"
#include "analysis/provider/query_scores.hpp"
#include "app/json.hpp"
#include "child_process.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

const fs::path kTools = fs::path(VELMORA_SOURCE_DIR) / "tools";

// A missing `made` counts as stale. A source whose time cannot be read yields the minimum file
// time, so it never forces a rebuild; equal times do not either.
bool stale(const fs::path& made, const std::vector<fs::path>& sources) {
    std::error_code ec;
    const auto at = fs::last_write_time(made, ec);
    if (ec) return true;
    return std::ranges::any_of(sources, [&](const fs::path& s) { return fs::last_write_time(s, ec) > at; });
}

}  // namespace

std::expected<CostModel, std::string> cost_model(const Options& options) {
    const fs::path dir = options.work / "cost-model";
    const std::string stem = options.smoke ? "velmora-cost-tiny" : "velmora-cost";
    CostModel m{dir / (stem + ".onnx")};
    const fs::path facts = dir / (stem + ".json");
    const fs::path generator = kTools / "make_cost_model.py";
    if (stale(m.file, {generator, kTools / "make_stand_in_model.py"}) || stale(facts, {generator})) {
        std::vector<std::string> argv{"/usr/bin/python3", generator.string(), m.file.string()};
        if (options.smoke) argv.push_back("--tiny");
        const ChildResult r = run_child(argv);
        if (!r.ok) return std::unexpected("the cost model could not be generated: " + r.last_error_line);
    }
    // Read on every call, fresh or cached. An unopened file leaves nothing to parse, which throws
    // and ends in the catch below.
    std::ifstream in(facts);
    try {
        const json j = json::parse(in);
        m.parameters = j.at("parameters").get<std::uint64_t>();
        m.gflops = j.at("gflops").get<double>();
    } catch (const std::exception& e) {
        return std::unexpected(facts.string() + ": " + e.what());
    }
    return m;
}

std::expected<double, std::string> seconds_per_inference(const fs::path& model, int runs) {
    namespace provider = analysis::provider;
    auto runner = provider::ModelRunner::load_with(model, provider::Provider::Cpu, fs::temp_directory_path(), false);
    if (!runner) return std::unexpected(runner.error());
    const std::vector<float> frame = provider::benchmark_frame();
    double best = std::numeric_limits<double>::infinity();
    // Runs `runs` + 1 inferences: with 10, i goes from 0 to 10 and only 1 to 10 compete for the
    // minimum. With 0 the result stays infinity.
    for (int i = 0; i <= runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (auto r = runner->infer(frame); !r) return std::unexpected(r.error());
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (i > 0) best = std::min(best, s);
    }
    return best;
}

}  // namespace bench
