/*
 * Names a JSON value by type and content for the decoding errors that Args reports.
 */
#include "app/json.hpp"

#include <cmath>
#include <cstdint>

#include "util/number_text.hpp"

namespace app {
namespace {

// A float as the JSON reader names it: its shortest decimal form, "2.0" for a whole one.
std::string float_text(double v) {
    std::string s = util::number_text(v);
    // A whole number without a point gets one, so "2" becomes "2.0" and can't be mistaken for an
    // integer; infinities and NaN get no suffix.
    if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string describe_json(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        // Read as unsigned because values above the signed maximum would come out negative:
        // 18446744073709551615 would print as -1.
        case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
        // dump_json adds the quotes and escapes, and doesn't throw on invalid UTF-8.
        case json::value_t::string: return "string " + dump_json(v);
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "bytes";
        default: return "value";
    }
}

}  // namespace app
