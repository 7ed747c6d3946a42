/*
 * Builds a fixed synthetic input frame and ranks a model's queries by their highest class score.
 * reference_scores ties the two together: it loads a CPU session, infers the frame, checks that
 * logits and boxes agree on the query count and returns the head of the ranking. The scoring
 * itself tolerates logits that are too short, so it also works on outputs that did not go through
 * that check.
 */
#include "analysis/provider/query_scores.hpp"

#include <algorithm>
#include <cmath>

namespace analysis::provider {

std::vector<float> benchmark_frame() {
    constexpr float MEAN[3] = {0.485f, 0.456f, 0.406f};
    constexpr float STD[3] = {0.229f, 0.224f, 0.225f};
    const float disc = 245.0f / 255.0f, picture = 70.0f / 255.0f, padding = 114.0f / 255.0f;
    constexpr std::size_t plane = MODEL_SIDE * MODEL_SIDE;
    std::vector<float> frame(MODEL_INPUT_LEN);
    for (std::size_t y = 0; y < MODEL_SIDE; ++y) {
        for (std::size_t x = 0; x < MODEL_SIDE; ++x) {
            const float dx = float(x) - 300.0f, dy = float(y) - 260.0f;
            float v = dx * dx + dy * dy <= 16.0f ? disc : (y >= 112 && y <= 399) ? picture : padding;
            // Planar layout: plane c starts at c * 262,144, and each value is normalised with its
            // channel's mean and deviation. Padding in plane 0 gives (0.447 - 0.485) / 0.229,
            // about -0.166.
            for (std::size_t c = 0; c < 3; ++c) frame[c * plane + y * MODEL_SIDE + x] = (v - MEAN[c]) / STD[c];
        }
    }
    return frame;
}

float query_score(const RawOutputs& outputs, std::size_t q, std::size_t width) {
    float m = 0.0f;
    // Written as c + 1 < width because width - 1 would wrap for a width of 0; widths 0 and 1 both
    // score 0.
    for (std::size_t c = 0; c + 1 < width; ++c) {
        std::size_t i = q * width + c;
        if (i >= outputs.logits.size()) break;
        float s = 1.0f / (1.0f + std::exp(-outputs.logits[i]));
        if (s > m) m = s;  // false for NaN
    }
    return m;
}

float query_score(const RawOutputs& outputs, std::size_t q) { return query_score(outputs, q, outputs.logit_width); }

std::vector<std::size_t> reference_ranking(const RawOutputs& outputs) {
    const std::size_t queries = outputs.boxes.size() / 4;
    std::vector<float> scores(queries);
    for (std::size_t q = 0; q < queries; ++q) scores[q] = query_score(outputs, q);
    std::vector<std::size_t> order(queries);
    for (std::size_t q = 0; q < queries; ++q) order[q] = q;
    // Scores 0.2, 0.9, 0.9 give the order 1, 2, 0. query_score never returns NaN, which would
    // break the ordering the sort relies on.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    return order;
}

std::expected<ReferencePairs, std::string> reference_scores(const std::filesystem::path& model,
                                                            const std::filesystem::path& cache_dir, std::size_t n) {
    auto runner = ModelRunner::load_with(model, Provider::Cpu, cache_dir, false);
    if (!runner) return std::unexpected(runner.error());
    auto outputs = runner->infer(benchmark_frame());
    if (!outputs) return std::unexpected(outputs.error());
    const std::size_t queries = outputs->boxes.size() / 4, width = outputs->logit_width;
    // A width of 0 needs its own test: empty logits would equal queries * 0 and pass the
    // comparison.
    if (width == 0 || outputs->logits.size() != queries * width)
        return std::unexpected("RF-DETR logits and boxes disagree on num_queries: " +
                               std::to_string(width ? outputs->logits.size() / width : 0) + " vs " +
                               std::to_string(queries));
    ReferencePairs pairs;
    for (std::size_t q : reference_ranking(*outputs)) {
        if (pairs.size() >= n) break;
        pairs.emplace_back(q, query_score(*outputs, q));
    }
    return pairs;
}

}  // namespace analysis::provider
