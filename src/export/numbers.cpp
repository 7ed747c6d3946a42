/*
 * Reads numbers from text and rounds doubles to unsigned integers, with the limits handled before
 * any risky arithmetic. The readers answer unusable text with an absent value, while the rounding
 * clamps.
 */
#include "export/numbers.hpp"

#include <cmath>
#include <limits>

#include "util/number_text.hpp"

namespace exporter {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parse_fraction(std::string_view text) {
    std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    auto num = util::parse_decimal(text.substr(0, slash));
    auto den = util::parse_decimal(text.substr(slash + 1));
    // "0/0" is thus absent instead of NaN; "30000/1001" gives about 29.97.
    if (!num || !den || *den == 0.0) return std::nullopt;
    return *num / *den;
}

std::optional<std::uint64_t> parse_bit_rate(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow wraps silently. After
        // 1844674407370955161 a final 5 just fits and a 6 is refused.
        if (value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::uint64_t round_to_u64(double value) {
    if (std::isnan(value)) return 0;
    double r = std::round(value);
    if (r <= 0) return 0;
    // The literal is 2^64, the first double too large; casting it or anything above would be
    // undefined.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

}  // namespace exporter
