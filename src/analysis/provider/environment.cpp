#include "analysis/provider/environment.hpp"

#include <cstdlib>
#include <mutex>

#include "analysis/provider/ort_api.hpp"
#include "analysis/provider/verbose_log.hpp"
#include "app/app_paths.hpp"

namespace analysis::provider {

namespace {

// The runtime sends usage telemetry (host look-ups of its collector, a device id and an event
// database under the user's cache folder) unless this variable is set when an environment is
// created; DisableTelemetryEvents on the environment does not stop it. Set while the process
// is still single-threaded, before main, in every program that can create the environment.
[[maybe_unused]] const bool telemetry_off = ::setenv("ORT_DISABLE_TELEMETRY", "1", 1) == 0;

struct EnvState {
    std::expected<OrtEnv*, std::string> env = std::unexpected(std::string());
    bool diagnostics = false;
};

// Keeps the runtime's messages away from stderr when diagnostics are off.
void ORT_API_CALL discard_log(void*, OrtLoggingLevel, const char*, const char*, const char*, const char*) {}

const EnvState& env_state() {
    static const EnvState& state = *[] {
        auto* s = new EnvState;  // never released: no teardown-order trouble at exit
        s->diagnostics = ort_diag_requested(app::process_env("VELMORA_ORT_DIAG"));
        const OrtApi* api = ort_api();
        if (!api) {
            s->env = std::unexpected(std::string("the ONNX Runtime library is older than this program needs"));
            return s;
        }
        OrtEnv* env = nullptr;
        OrtLoggingFunction callback = s->diagnostics ? &capture_callback : &discard_log;
        if (auto err = status_error(
                api->CreateEnvWithCustomLogger(callback, nullptr, ORT_LOGGING_LEVEL_VERBOSE, ENVIRONMENT_NAME, &env))) {
            s->env = std::unexpected(*err);
            return s;
        }
        s->env = env;
        register_plugins();
        return s;
    }();
    return state;
}

struct PluginState {
    std::mutex mutex;
    // Two layers: the outer optional tells whether registration ran, the inner value how it went.
    std::optional<std::expected<void, std::string>> state;
};
PluginState& plugin_state() {
    static PluginState& p = *new PluginState;
    return p;
}

}  // namespace

std::expected<OrtEnv*, std::string> environment() { return env_state().env; }

bool ort_diag_requested(const std::optional<std::string>& value) { return value && *value == "1"; }

void register_plugins() {
    auto& p = plugin_state();
    std::lock_guard lock(p.mutex);
    if (!p.state) p.state = std::unexpected(std::string("not used on this platform"));
}

std::optional<std::expected<void, std::string>> webgpu_plugin() {
    auto& p = plugin_state();
    std::lock_guard lock(p.mutex);
    return p.state;
}

std::vector<std::string> webgpu_devices(OrtEnv*) { return {}; }

}  // namespace analysis::provider
