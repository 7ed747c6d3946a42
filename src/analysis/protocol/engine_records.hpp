#pragma once
// The records of the engine test and the engine choice as the page receives them: camelCase
// keys in declared order, absent optionals written as null.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/provider/platform.hpp"
#include "app/json.hpp"

namespace analysis {

struct EngineInfo {
    bool available = false;
    std::string platform = std::string(provider::PLATFORM);
    std::optional<std::string> cached_provider;  // "CPU, 2 sessions"; null without a valid cached choice
    std::optional<std::string> reason;           // why the engine is not available
    bool background_slower = false;
};

struct ReferenceScore {
    std::uint64_t query = 0;  // the query's index in the model output
    float score = 0;
};

struct NativeBenchmark {
    std::string provider;  // the chosen provider's label
    std::uint64_t sessions = 1;
    double throughput = 0;  // inferences per second
    bool benchmarked = false;
    std::vector<ReferenceScore> reference;
};

struct EngineTestProgress {
    std::uint32_t done = 0;
    std::uint32_t total = 0;
};

struct EngineSelection {
    json record;  // the stored engine-test record, null when none can be read
    std::string key;
    bool key_matches = false;
};

json to_json(const EngineInfo& info);
json to_json(const ReferenceScore& score);  // the score in its shortest single-precision form
json to_json(const NativeBenchmark& benchmark);
json to_json(const EngineTestProgress& progress);
json to_json(const EngineSelection& selection);

}  // namespace analysis
