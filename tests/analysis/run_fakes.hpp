#pragma once
// Stand-ins for the pieces of a run: a provider choice, a session loader with scripted sessions,
// and a decoder thread replaying scripted frames, plus a flat view of a run's events.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "analysis/decode/decode_loop.hpp"
#include "analysis/decode/scripted_reader.hpp"
#include "analysis/engine/pool.hpp"
#include "analysis/run/run.hpp"
#include "app/json.hpp"

namespace testing_support {

// What every session of one fake model does. Calls are counted from 1 over all sessions.
struct FakeModel {
    std::atomic<int> calls{0};
    std::optional<int> fail_from;  // this call and every later one answer `error` (or throw)
    bool throws = false;
    std::string error = "bad input";
    std::chrono::milliseconds delay{0};
    std::function<void(int)> on_call;  // runs first, on the worker's thread
};

class FakeRunner : public analysis::engine::ModelSession {
public:
    explicit FakeRunner(std::shared_ptr<FakeModel> model) : model_(std::move(model)) {}
    std::expected<analysis::provider::RawOutputs, std::string> infer(std::span<const float>) override {
        const int n = ++model_->calls;
        if (model_->on_call) model_->on_call(n);
        if (model_->delay.count() > 0) std::this_thread::sleep_for(model_->delay);
        if (model_->fail_from && n >= *model_->fail_from) {
            if (model_->throws) throw std::runtime_error(model_->error);
            return std::unexpected(model_->error);
        }
        analysis::provider::RawOutputs raw;  // one query, no ball
        raw.logit_width = 2;
        raw.logits = {-8.0f, 0.0f};
        raw.boxes = {0.5f, 0.5f, 0.03f, 0.03f};
        return raw;
    }

private:
    std::shared_ptr<FakeModel> model_;
};

// Loads FakeRunners; the loads named in `failing` (counted from 1) fail with "boom".
struct FakeLoader {
    std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
    std::set<int> failing;
    std::chrono::milliseconds delay{0};
    std::mutex mu;
    std::vector<bool> loads;  // the diagnostic flag of every load, in order

    int count() {
        std::lock_guard<std::mutex> lock(mu);
        return static_cast<int>(loads.size());
    }
    analysis::pool::Loader loader() {
        return [this](const std::filesystem::path&, analysis::provider::Provider, const std::filesystem::path&,
                      bool diag) -> std::expected<analysis::engine::Session, std::string> {
            int n = 0;
            {
                std::lock_guard<std::mutex> lock(mu);
                loads.push_back(diag);
                n = static_cast<int>(loads.size());
            }
            if (delay.count() > 0) std::this_thread::sleep_for(delay);
            if (failing.count(n)) return std::unexpected(std::string("boom"));
            return std::make_unique<FakeRunner>(model);
        };
    }
};

inline analysis::provider::ProviderChoice cpu_choice(std::uint64_t sessions = 1, std::string key = "key-1") {
    analysis::provider::ProviderChoice c;
    c.key = std::move(key);
    c.provider = analysis::provider::Provider::Cpu;
    c.sessions = sessions;
    return c;
}

// A provider selection that answers a fixed choice (from the cache unless `benchmarked`), or an error.
struct FakeChooser {
    std::expected<analysis::provider::ProviderChoice, std::string> answer = cpu_choice();
    bool benchmarked = false;
    std::vector<std::string> bench_lines;

    analysis::run::ChooseProvider chooser() const {
        return
            [answer = answer, benchmarked = benchmarked, lines = bench_lines](
                const std::filesystem::path&, const std::filesystem::path&, const analysis::provider::OnStart& on_start,
                const analysis::provider::OnLog& log, const analysis::provider::OnProgress& progress)
                -> std::expected<std::pair<analysis::provider::ProviderChoice, bool>, std::string> {
                if (!answer) return std::unexpected(answer.error());
                if (benchmarked) {
                    on_start();
                    for (const auto& l : lines) log(l);
                    progress(1);
                }
                return std::pair{*answer, !benchmarked};
            };
    }
};

// A run request as the page sends it: 15 fps from 0 s to `duration`, no play area, no idle
// sampling, no previews.
inline json run_request_json(const std::string& video, double duration, std::optional<std::string> project) {
    json r = json::object();
    r["videoPath"] = video;
    r["startTime"] = 0;
    r["startFrame"] = 0;
    r["targetFps"] = 15;
    r["durationSec"] = duration;
    r["areaPolygon"] = nullptr;
    r["drawPreview"] = false;
    r["cropOnlyWithRoi"] = false;
    r["idleSampling"] = false;
    r["idleWindowSec"] = 1;
    r["idleStride"] = 1;
    r["idleIgnoreStatic"] = false;
    r["idleKeepAliveSec"] = 0;
    r["idleHitMinConf"] = 0.5;
    r["title"] = nullptr;
    r["totalFrames"] = nullptr;
    r["projectId"] = project ? json(*project) : json(nullptr);
    return r;
}

// Frames 1/30 s apart, `n` of them, 8x6 pixels.
inline std::vector<ScriptFrame> frames_30fps(int n) {
    std::vector<ScriptFrame> out;
    for (int i = 0; i < n; ++i) out.emplace_back(i * 33'333, 33'333, 40 + i % 100);
    return out;
}

// A decoder thread that plays `frames` through the real decode loop, then reports its own status
// when one is scripted (or none at all), else the loop's.
struct FakeDecoder {
    std::vector<ScriptFrame> frames = frames_30fps(30);
    std::optional<std::string> fails;  // the status is this failure
    bool no_status = false;
    bool cannot_start = false;

    analysis::run::StartDecoder starter() const {
        return [cfg = *this](analysis::run::RunRequest request, std::shared_ptr<std::atomic<bool>> stop,
                             analysis::run::LogLine log, util::Sender<analysis::run::Prepared> prepared,
                             util::Sender<analysis::run::DecoderStatus> status) -> std::thread {
            if (cfg.cannot_start)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread([cfg, request = std::move(request), stop = std::move(stop), log = std::move(log),
                                prepared = std::move(prepared), status = std::move(status)]() mutable {
                ScriptedReader reader(cfg.frames);
                analysis::run::DecoderStatus result = analysis::run::decode_loop(request, *stop, log, prepared, reader);
                prepared.reset();
                if (cfg.fails) result = std::unexpected(*cfg.fails);
                if (!cfg.no_status) status.try_send(std::move(result));
            });
        };
    }
};

// A log line with the time of a model load, one decimal, written as "#.#" (how long a load
// takes depends on the machine).
inline std::string masked_load_time(const std::string& line) {
    static const std::regex load_time("model loaded in [0-9]+\\.[0-9]s");
    return std::regex_replace(line, load_time, "model loaded in #.#s");
}

// A run's events as texts: a log event is "log: " and its lines joined by " | " (load times
// masked), a run of consecutive results events is "results: {frames}", any other event its
// JSON text.
inline std::vector<std::string> flat_events(const std::vector<json>& events) {
    std::vector<std::string> out;
    std::size_t frames = 0;
    auto flush = [&] {
        if (frames) out.push_back("results: " + std::to_string(frames));
        frames = 0;
    };
    for (const auto& e : events) {
        if (e.value("type", "") == "results") {
            frames += e["frames"].size();
            continue;
        }
        flush();
        if (e.value("type", "") == "log") {
            std::string text = "log: ";
            for (std::size_t i = 0; i < e["lines"].size(); ++i)
                text += (i ? " | " : "") + masked_load_time(e["lines"][i].get<std::string>());
            out.push_back(text);
        } else {
            out.push_back(e.dump());
        }
    }
    flush();
    return out;
}

// The frame indices of every results event, in order.
inline std::vector<std::uint64_t> frame_indices(const std::vector<json>& events) {
    std::vector<std::uint64_t> out;
    for (const auto& e : events)
        if (e.value("type", "") == "results")
            for (const auto& f : e["frames"]) out.push_back(f["frameIdx"].get<std::uint64_t>());
    return out;
}

inline bool is_terminal(const json& e) {
    const std::string type = e.value("type", "");
    return type == "startError" || type == "error" || type == "stopped" || type == "ended";
}

}  // namespace testing_support
