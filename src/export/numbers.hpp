#pragma once
// Number readers for ffprobe's texts (decimals are util::parse_decimal), and the rounding the
// export uses.
#include <cstdint>
#include <optional>
#include <string_view>

namespace exporter {

// "a/b" to a / b; absent without a "/", when a side does not parse, or for a zero divisor.
std::optional<double> parse_fraction(std::string_view text);

// A bit rate: an optional "+", then only the digits 0-9, at most 2^64 - 1.
std::optional<std::uint64_t> parse_bit_rate(std::string_view text);

// Rounded to the nearest whole number, halves away from zero, saturating: NaN and negative
// values give 0, values beyond the range 2^64 - 1.
std::uint64_t round_to_u64(double value);

}  // namespace exporter
