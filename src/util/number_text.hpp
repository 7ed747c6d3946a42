#pragma once
// Decimal numbers as the program writes and reads them: always with a "." and never in the
// user's locale (the GTK start-up sets the process locale from the environment).
#include <optional>
#include <string>
#include <string_view>

namespace util {

// The shortest decimal form that reads back as the same value, without exponent and without a
// fraction when whole (640, 0.1, 1e-7 as 0.0000001); "NaN", "inf", "-inf".
std::string number_text(double v);

// Exactly `places` decimals, rounded to nearest ("2.50" for 2.5, "0.001" for 0.0005); "NaN" for
// NaN, "inf" and "-inf" for the infinities.
std::string fixed_text(double v, int places);

// The double that a float's shortest decimal form names, so 0.7f becomes 0.7 and not
// 0.699999988079071.
double float_as_written(float v);

// A decimal floating-point number exactly as it stands: optional sign, digits with an optional
// fraction and exponent, or inf / infinity / nan in any letter case. No white space, no hex, no
// comma.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace util
