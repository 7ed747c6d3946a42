/*
 * Converts doubles to decimal text with to_chars, which ignores the locale, and back with strtod_l
 * under a fixed "C" locale. parse_decimal checks the grammar itself before calling strtod_l, which
 * alone would also take leading white space and hex. float_as_written joins both directions.
 */
#include "util/number_text.hpp"

#include <locale.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace util {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only `a`; `b` must already be lower case.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i]) return false;
    }
    return true;
}

// Digits with an optional fraction (at least one digit on either side) and an optional exponent.
bool is_decimal_body(std::string_view s) {
    std::size_t i = 0, int_digits = 0, frac_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
    }
    // Accepts "5." and ".5" but not ".".
    if (int_digits + frac_digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

// strtod in the C locale: it rounds correctly and turns overflow into infinity and underflow
// into zero, whatever locale the process runs in.
locale_t c_locale() {
    // Created once on first use and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

std::string number_text(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    // Enough for the longest results: about 309 digits before the point for the largest doubles,
    // or some 325 after it for the smallest.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

std::string fixed_text(double v, int places) {
    if (std::isnan(v)) return "NaN";
    char buf[400];
    // Rounds the exact binary value, so 2.675 with 2 places gives "2.67": the stored double lies
    // just below 2.675. Infinities pass through as "inf" and "-inf".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
    return std::string(buf, r.ptr);
}

double float_as_written(float v) {
    char buf[64];
    // The float overload finds the digits that identify the float; widening to double first would
    // expose its binary tail. It may choose an exponent, as in "1e+20", which parse_decimal
    // accepts.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    if (r.ec != std::errc()) return v;
    return parse_decimal(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf))).value_or(v);
}

std::optional<double> parse_decimal(std::string_view text) {
    bool negative = false;
    std::string_view body = text;
    // Takes one sign only, so "+-1" fails the body check, as does a lone "-".
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    double value;
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        value = std::numeric_limits<double>::infinity();
    } else if (equals_ignoring_case(body, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
    } else if (is_decimal_body(body)) {
        std::string copy(body);  // validated above: strtod reads exactly this grammar here
        value = strtod_l(copy.c_str(), nullptr, c_locale());
    } else {
        return std::nullopt;
    }
    // Negating afterwards keeps the sign of zero: "-0" gives -0.0.
    return negative ? -value : value;
}

}  // namespace util
