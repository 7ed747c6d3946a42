#pragma once
// A scripted model session for the inference loop's tests. A frame's tensor carries its frame
// index in its first value; the script says which frames hold a ball, which fail and how long
// each inference takes. A ball decodes to one detection at (320, 320).
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "analysis/infer/worker.hpp"

namespace testing_support {

struct SessionScript {
    std::set<std::uint64_t> hits;
    std::map<std::uint64_t, std::string> errors;
    std::set<std::uint64_t> throws;
    std::map<std::uint64_t, std::chrono::milliseconds> delays;
    std::function<void(std::uint64_t)> on_call;  // runs first, on the worker's thread

    std::mutex mu;
    std::vector<std::uint64_t> calls;  // frame indices in the order inferences ran

    std::vector<std::uint64_t> called() {
        std::lock_guard<std::mutex> lock(mu);
        return calls;
    }
};

class FakeSession : public analysis::engine::ModelSession {
public:
    explicit FakeSession(std::shared_ptr<SessionScript> script) : script_(std::move(script)) {}

    std::expected<analysis::provider::RawOutputs, std::string> infer(std::span<const float> input) override {
        const auto idx = static_cast<std::uint64_t>(input.empty() ? 0 : input[0]);
        {
            std::lock_guard<std::mutex> lock(script_->mu);
            script_->calls.push_back(idx);
        }
        if (script_->on_call) script_->on_call(idx);
        if (auto it = script_->delays.find(idx); it != script_->delays.end()) std::this_thread::sleep_for(it->second);
        if (script_->throws.count(idx)) throw std::runtime_error("session exploded");
        if (auto it = script_->errors.find(idx); it != script_->errors.end()) return std::unexpected(it->second);
        analysis::provider::RawOutputs raw;
        raw.logit_width = 2;
        raw.logits = {script_->hits.count(idx) ? 8.0f : -8.0f, 0.0f};
        raw.boxes = {0.5f, 0.5f, 0.03f, 0.03f};
        return raw;
    }

private:
    std::shared_ptr<SessionScript> script_;
};

}  // namespace testing_support
