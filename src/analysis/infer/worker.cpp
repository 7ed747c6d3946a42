/*
 * Turns jobs into replies that carry the same frame index, so the receiver can match them in any
 * order.
 */
#include "analysis/infer/worker.hpp"

#include <exception>

namespace analysis::run {
namespace {

// Exceptions become error text here, because one leaving a thread's function would end the whole
// program.
std::expected<Inferred, std::string> run_job(engine::ModelSession& runner, const Job& job) {
    try {
        return infer_inputs(runner, job.passes, job.geometry);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("inference failed"));
    }
}

}  // namespace

void worker_loop(engine::ModelSession& runner, util::Receiver<Job> jobs, util::Sender<WorkResult> results,
                 const std::atomic<bool>& stop) {
    for (;;) {
        std::optional<Job> job = jobs.recv();
        if (!job) return;
        // Checked after the blocking receive, so a stop set during the wait is seen before
        // inference starts.
        if (stop.load(std::memory_order_relaxed)) return;
        WorkResult reply{job->frame_idx, run_job(runner, *job)};
        job.reset();  // free the tensors before waiting for the next job
        if (!results.send(std::move(reply))) return;
    }
}

}  // namespace analysis::run
