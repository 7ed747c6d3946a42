#pragma once
// The inference worker: one thread per model session, taking jobs (one sampled frame each) from
// the run's shared job channel and replying on the shared result channel.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/model/geometry.hpp"
#include "analysis/infer/infer_inputs.hpp"
#include "analysis/model/preprocess.hpp"
#include "analysis/provider/model_runner.hpp"
#include "util/channel.hpp"

namespace analysis::run {

// A model session as the workers use it; fakes stand in for it in tests.
class IModelRunner {
public:
    virtual ~IModelRunner() = default;
    virtual std::expected<provider::RawOutputs, std::string> infer(std::span<const float> input) = 0;
};

// The real session behind the interface; the run takes `runner` back out after the workers end.
class ModelRunnerSession final : public IModelRunner {
public:
    explicit ModelRunnerSession(provider::ModelRunner r) : runner(std::move(r)) {}
    std::expected<provider::RawOutputs, std::string> infer(std::span<const float> input) override {
        return runner.infer(input);
    }
    provider::ModelRunner runner;
};

using Session = std::unique_ptr<IModelRunner>;

// Where workers put their sessions back when they end, whatever the reason.
struct SessionList {
    void give_back(Session session) {
        if (!session) return;
        std::lock_guard<std::mutex> lock(mu);
        sessions.push_back(std::move(session));
    }
    std::vector<Session> take_all() {
        std::lock_guard<std::mutex> lock(mu);
        return std::exchange(sessions, {});
    }
    std::mutex mu;
    std::vector<Session> sessions;
};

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
void worker_loop(IModelRunner& runner, util::Receiver<Job> jobs, util::Sender<WorkResult> results,
                 const std::atomic<bool>& stop);

}  // namespace analysis::run
