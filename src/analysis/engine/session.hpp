#pragma once
// The model-session interface a run's inference workers use, the real session behind it, and the
// list the workers give their sessions back to.
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/provider/model_runner.hpp"

namespace analysis::engine {

// A model session as the workers use it; fakes stand in for it in tests.
class ModelSession {
public:
    virtual ~ModelSession() = default;
    virtual std::expected<provider::RawOutputs, std::string> infer(std::span<const float> input) = 0;
};

// The real session behind the interface; the run takes `runner` back out after the workers end.
class RunnerSession final : public ModelSession {
public:
    explicit RunnerSession(provider::ModelRunner r) : runner(std::move(r)) {}
    std::expected<provider::RawOutputs, std::string> infer(std::span<const float> input) override {
        return runner.infer(input);
    }
    provider::ModelRunner runner;
};

using Session = std::unique_ptr<ModelSession>;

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

}  // namespace analysis::engine
