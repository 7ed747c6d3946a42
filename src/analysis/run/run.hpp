#pragma once
// One native run from its provider choice to its terminal event: engine from the pool (or a
// load), decoder thread, inference loop with its workers and delivery, give-back, and exactly
// one of "startError", "error", "stopped" or "ended" on the run's channel.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/decode/decode_loop.hpp"
#include "analysis/engine/pool.hpp"
#include "analysis/infer/delivery.hpp"
#include "analysis/protocol/run_request.hpp"
#include "analysis/provider/select.hpp"
#include "app/router.hpp"

namespace analysis::run {

struct RunContext {
    RunRequest request;
    std::filesystem::path model;
    std::filesystem::path dir;  // the analysis directory
    std::shared_ptr<std::atomic<bool>> stop;
    std::uint64_t id = 0;
    app::ChannelPtr events;  // emit_event / emit_log go here
};

using ChooseProvider = std::function<std::expected<std::pair<provider::ProviderChoice, bool>, std::string>(
    const std::filesystem::path& model, const std::filesystem::path& dir, const provider::OnStart& on_start,
    const provider::OnLog& log, const provider::OnProgress& progress)>;
// Starts the decoder thread; throws std::system_error when no thread can be created.
using StartDecoder = std::function<std::thread(RunRequest, std::shared_ptr<std::atomic<bool>>, LogLine,
                                               util::Sender<Prepared>, util::Sender<DecoderStatus>)>;

// The pieces a run is made of; tests replace them.
struct RunDeps {
    ChooseProvider choose;
    pool::Loader loader;
    std::shared_ptr<pool::Pool> pool;                               // null: POOL
    std::function<bool()> diagnostic;                               // VELMORA_ORT_DIAG is exactly "1"
    std::function<std::optional<std::uint64_t>()> forced_sessions;  // VELMORA_SESSIONS
    std::function<std::vector<std::string>()> diagnostic_lines;
    StartDecoder start_decoder;
    DeliveryHooks delivery_hooks;
};
// The real pieces: the provider selection, ONNX Runtime sessions, POOL, the environment, FFmpeg.
RunDeps real_run_deps();

// Blocks until every thread of the run has ended. Never throws: an unexpected failure becomes
// one "error" event "internal error: {what}" when no terminal event went out yet.
void run(RunContext context, const RunDeps& deps) noexcept;

}  // namespace analysis::run
