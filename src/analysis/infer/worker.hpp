#pragma once
// The inference worker: one thread per model session, taking jobs (one sampled frame each) from
// the run's shared job channel and replying on the shared result channel.
#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "analysis/engine/session.hpp"
#include "analysis/infer/infer_inputs.hpp"
#include "analysis/model/geometry.hpp"
#include "analysis/model/preprocess.hpp"
#include "util/channel.hpp"

namespace analysis::run {

struct Job {
    std::vector<preprocess::PreparedPass> passes;  // plan order, full before crop
    std::uint64_t frame_idx = 0;
    geometry::FrameGeometry geometry;
};

struct WorkResult {
    std::uint64_t frame_idx = 0;
    std::expected<Inferred, std::string> outcome;
};

// Runs jobs until the job channel is closed and drained, the stop flag is found set on a job
// (which is then dropped unanswered), or the result channel is closed. A failing or throwing
// inference is answered as the job's error.
void worker_loop(engine::ModelSession& runner, util::Receiver<Job> jobs, util::Sender<WorkResult> results,
                 const std::atomic<bool>& stop);

}  // namespace analysis::run
