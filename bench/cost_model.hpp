#pragma once
// The cost model: the stand-in's answers at the compute of a trained transformer detector,
// generated into the work folder by tools/make_cost_model.py (a small variant in smoke runs).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "options.hpp"

namespace bench {

struct CostModel {
    std::filesystem::path file;
    std::uint64_t parameters = 0;
    double gflops = 0;  // per inference
};

// The model, generated again when it is missing or older than its generators.
std::expected<CostModel, std::string> cost_model(const Options& options);

// Seconds per inference of one session of `model` loaded as a run loads it (CPU provider), on the
// benchmark frame: the fastest of `runs` after one untimed inference.
std::expected<double, std::string> seconds_per_inference(const std::filesystem::path& model, int runs);

}  // namespace bench
