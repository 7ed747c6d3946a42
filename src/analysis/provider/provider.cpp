/*
 * Maps each provider to its stored name and its label through one table, and reads stored names
 * back from JSON.
 */
#include "analysis/provider/provider.hpp"

namespace analysis::provider {

namespace {
struct Names {
    std::string_view stored;
    std::string_view label;
};
// Indexed by the enum's numeric value, so rows must follow the order of Provider: Webgpu is 4 and
// picks the fifth row.
constexpr Names NAMES[] = {
    {"coreml-ane", "CoreML (Neural Engine)"}, {"coreml-gpu", "CoreML (GPU)"},     {"coreml-cpu", "CoreML (CPU)"},
    {"directml", "DirectML (GPU)"},           {"webgpu", "WebGPU (GPU, plugin)"}, {"cpu", "CPU"},
};
}  // namespace

std::string_view stored_name(Provider p) { return NAMES[static_cast<std::size_t>(p)].stored; }
std::string_view label(Provider p) { return NAMES[static_cast<std::size_t>(p)].label; }

std::optional<Provider> provider_from_name(std::string_view name) {
    for (Provider p : ALL_PROVIDERS)
        if (stored_name(p) == name) return p;
    return std::nullopt;
}

void to_json(json& j, Provider p) { j = std::string(stored_name(p)); }

void from_json(const json& j, Provider& p) {
    // Both checks throw before p is assigned, so a rejected value leaves p as it was.
    if (!j.is_string()) throw json::type_error::create(302, "provider must be a string", &j);
    auto found = provider_from_name(j.get_ref<const std::string&>());
    if (!found) throw json::type_error::create(302, "unknown provider", &j);
    p = *found;
}

}  // namespace analysis::provider
