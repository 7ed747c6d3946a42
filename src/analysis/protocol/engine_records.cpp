/*
 * Converts the engine test and engine choice records to JSON objects for the page. The converters
 * are independent of each other, except that a benchmark converts its reference scores one by one
 * through the score overload. Assignment order gives the declared key order, so moving a line can
 * change the output.
 */
#include "analysis/protocol/engine_records.hpp"

#include <string>

#include "util/number_text.hpp"

namespace analysis {
namespace {

// Writes null rather than dropping the key, so readers can count on the key being there.
json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

json to_json(const EngineInfo& info) {
    json j = json::object();
    j["available"] = info.available;
    j["platform"] = info.platform;
    j["cachedProvider"] = optional_text(info.cached_provider);
    j["reason"] = optional_text(info.reason);
    j["backgroundSlower"] = info.background_slower;
    return j;
}

json to_json(const ReferenceScore& score) {
    json j = json::object();
    j["query"] = score.query;
    // Widening the float to double would print 0.1f as 0.10000000149011612.
    j["score"] = util::float_as_written(score.score);
    return j;
}

json to_json(const NativeBenchmark& benchmark) {
    json reference = json::array();
    for (const auto& r : benchmark.reference) reference.push_back(to_json(r));
    json j = json::object();
    j["provider"] = benchmark.provider;
    j["sessions"] = benchmark.sessions;
    j["throughput"] = benchmark.throughput;
    j["benchmarked"] = benchmark.benchmarked;
    j["reference"] = std::move(reference);
    return j;
}

json to_json(const EngineTestProgress& progress) {
    json j = json::object();
    j["done"] = progress.done;
    j["total"] = progress.total;
    return j;
}

json to_json(const EngineSelection& selection) {
    json j = json::object();
    j["record"] = selection.record;
    j["key"] = selection.key;
    j["keyMatches"] = selection.key_matches;
    return j;
}

}  // namespace analysis
