#pragma once
// JSON with object keys kept in insertion order: records are written with their declared key order.
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace app {
// Compact text of a value; invalid UTF-8 in strings is replaced instead of throwing.
inline std::string dump_json(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }
// How a value is named in decoding errors: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`" (never with an exponent, "2.0" when whole), "string \"x\"", "sequence",
// "map".
std::string describe_json(const json& value);

}  // namespace app
