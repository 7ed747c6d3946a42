#pragma once
// Query scores of raw model outputs, the synthetic benchmark frame and the CPU reference ranking.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "analysis/provider/model_runner.hpp"

namespace analysis::provider {

// One letterboxed 16:9 picture as preprocessing would give it: grey padding (114) in rows 0-111
// and 400-511, a dark picture (70) between, a bright disc (245, radius 4) at column 300, row 260.
std::vector<float> benchmark_frame();

// The highest sigmoid over the class logits of query q (every column but the last), never below
// 0; NaN never wins. Values that the logits do not hold count as absent.
float query_score(const RawOutputs& outputs, std::size_t q);
// The same, reading row q as `width` values wide.
float query_score(const RawOutputs& outputs, std::size_t q, std::size_t width);

// Query indices 0..Q-1 by descending score; equal scores keep ascending index order.
std::vector<std::size_t> reference_ranking(const RawOutputs& outputs);

using ReferencePairs = std::vector<std::pair<std::size_t, float>>;  // (query, score)

// A fresh CPU session, one inference on the benchmark frame, the first n pairs of the ranking.
std::expected<ReferencePairs, std::string> reference_scores(const std::filesystem::path& model,
                                                            const std::filesystem::path& cache_dir, std::size_t n);

}  // namespace analysis::provider
