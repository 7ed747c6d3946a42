#pragma once
// The session count forced by the environment variable VELMORA_SESSIONS.
#include <cstdint>
#include <optional>
#include <string>

#include "analysis/provider/provider.hpp"

namespace analysis::provider {

// Trimmed of Unicode white space, then an optional "+" and 1-20 digits that fit in 64 bits;
// 0 gives 1 and MAX_SESSIONS or more give MAX_SESSIONS. Anything else gives nothing.
std::optional<std::uint64_t> parse_session_override(const std::optional<std::string>& value);

std::optional<std::uint64_t> session_override();  // from VELMORA_SESSIONS

}  // namespace analysis::provider
