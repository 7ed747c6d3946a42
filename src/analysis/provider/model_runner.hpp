#pragma once
// One loaded session of the detection model and its raw outputs.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/provider/provider.hpp"

struct OrtSession;
struct OrtMemoryInfo;

namespace analysis::provider {

// One preprocessed frame: 3 planes (R, G, B) of 512 rows of 512 values.
inline constexpr std::size_t MODEL_SIDE = 512;
inline constexpr std::size_t MODEL_INPUT_LEN = 3 * MODEL_SIDE * MODEL_SIDE;  // 786,432

// The raw outputs of one inference. Q = boxes.size() / 4.
struct RawOutputs {
    std::vector<float> logits;    // Q rows of logit_width values
    std::vector<float> boxes;     // Q rows of (cx, cy, w, h)
    std::size_t logit_width = 0;  // W, the last dimension of the logits output

    bool operator==(const RawOutputs&) const = default;
};

struct SessionDeleter {
    void operator()(OrtSession* s) const noexcept;
};
struct MemoryInfoDeleter {
    void operator()(OrtMemoryInfo* m) const noexcept;
};

// Owned by one holder and used by one thread at a time; movable between threads.
struct ModelRunner {
    std::unique_ptr<OrtSession, SessionDeleter> session;
    std::string input_name;                          // the model's first input
    std::optional<std::uint32_t> profile_countdown;  // inferences left to profile (diagnostic loads)
    std::vector<std::string> output_names;           // every output, in model order
    std::unique_ptr<OrtMemoryInfo, MemoryInfoDeleter> memory;

    // Loads `model` on `provider`. `cache_dir` holds the diagnostic files; `diag` captures the
    // runtime's verbose log of this load and profiles the first 100 inferences.
    static std::expected<ModelRunner, std::string> load_with(const std::filesystem::path& model, Provider provider,
                                                             const std::filesystem::path& cache_dir, bool diag);

    // Runs one frame of exactly MODEL_INPUT_LEN values. Outputs are recognised by shape: [N, 4]
    // or [1, N, 4] are the boxes, any other [N, W] or [1, N, W] the logits; the last one of each
    // kind wins. A failure leaves the runner usable.
    std::expected<RawOutputs, std::string> infer(std::span<const float> input);
};

}  // namespace analysis::provider
