#pragma once
// Execution-provider identifiers with their stored names and the labels shown to people.
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/json.hpp"

namespace analysis::provider {

// The most model sessions one run uses at once.
inline constexpr std::uint64_t MAX_SESSIONS = 3;

enum class Provider : std::uint8_t { CoremlAne, CoremlGpu, CoremlCpu, Directml, Webgpu, Cpu };

inline constexpr Provider ALL_PROVIDERS[] = {Provider::CoremlAne, Provider::CoremlGpu, Provider::CoremlCpu,
                                             Provider::Directml,  Provider::Webgpu,    Provider::Cpu};

std::string_view stored_name(Provider p);                           // "coreml-ane", ..., "cpu"
std::string_view label(Provider p);                                 // "CoreML (Neural Engine)", ..., "CPU"
std::optional<Provider> provider_from_name(std::string_view name);  // exactly one of the six names

// JSON form: the stored name. Reading anything else throws json::type_error.
void to_json(json& j, Provider p);
void from_json(const json& j, Provider& p);

}  // namespace analysis::provider
