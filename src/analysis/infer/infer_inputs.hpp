#pragma once
// Runs a sampled frame's prepared passes on one model session, decodes each, maps crop
// detections into the frame's 640 space and merges the passes by confidence.
#include <algorithm>
#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include "analysis/model/geometry.hpp"
#include "analysis/model/preprocess.hpp"
#include "analysis/model/rfdetr.hpp"
#include "analysis/protocol/frame_output.hpp"
#include "util/elapsed.hpp"

namespace analysis::run {

struct Inferred {
    std::vector<rfdetr::Detection> detections;  // descending conf; full before crop at equal conf
    Timings timings;
};

// Decodes one pass's outputs and, for a crop pass, maps them; sets `pass` on every detection.
std::expected<std::vector<rfdetr::Detection>, std::string> decode_pass(
    std::expected<std::vector<rfdetr::Detection>, std::string> decoded, const geometry::PassPlan& plan,
    const geometry::FrameGeometry& frame);

// Records the pre/run/dec times of one pass in the frame's timings.
void record_pass_timings(Timings& timings, geometry::Pass pass, double pre_ms, double run_ms, double dec_ms);

// `runner.infer(tensor)` answers std::expected<raw outputs, std::string>, the raw outputs
// having `logits`, `boxes` and `logit_width`. The first failing pass ends the frame with its text.
template <class Runner>
std::expected<Inferred, std::string> infer_inputs(Runner& runner, const std::vector<preprocess::PreparedPass>& passes,
                                                  const geometry::FrameGeometry& frame) {
    using Clock = std::chrono::steady_clock;
    Inferred out;
    for (const auto& pass : passes) {
        auto t0 = Clock::now();
        auto raw = runner.infer(pass.tensor);
        auto t1 = Clock::now();
        if (!raw) return std::unexpected(std::string(raw.error()));
        auto mapped = decode_pass(rfdetr::decode(*raw), pass.plan, frame);
        auto t2 = Clock::now();
        if (!mapped) return std::unexpected(std::move(mapped.error()));
        record_pass_timings(out.timings, pass.plan.pass, pass.pre_ms, util::elapsed_ms(t0, t1),
                            util::elapsed_ms(t1, t2));
        out.detections.insert(out.detections.end(), mapped->begin(), mapped->end());
    }
    rfdetr::sort_by_conf(out.detections);
    return out;
}

}  // namespace analysis::run
