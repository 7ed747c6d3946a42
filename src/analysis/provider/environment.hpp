#pragma once
// The one process-wide ONNX Runtime environment and the WebGPU plug-in state.
#include <expected>
#include <optional>
#include <string>
#include <vector>

struct OrtEnv;

namespace analysis::provider {

inline constexpr const char* ENVIRONMENT_NAME = "velmora-analysis";

// Created on first use at verbose level, never released; a failed creation is kept and answered
// for good. With VELMORA_ORT_DIAG=1 at that moment the runtime's log goes to the capture
// callback of diagnostic loads; otherwise it is discarded.
std::expected<OrtEnv*, std::string> environment();

// True only for the exact value "1".
bool ort_diag_requested(const std::optional<std::string>& value);

// Stores the plug-in state "not used on this platform" unless one is stored already.
void register_plugins();
// Empty until registration ran; then success or the registration's error text.
std::optional<std::expected<void, std::string>> webgpu_plugin();

// The environment's WebGPU execution-provider devices: none in this runtime build.
std::vector<std::string> webgpu_devices(OrtEnv* env);

}  // namespace analysis::provider
