#pragma once
// A floating-point value in the shortest decimal form that reads back as the same value, without
// exponent and without a fraction when whole (640, 0.1, 1e-7 as 0.0000001).
#include <string>

namespace util {

std::string number_text(double v);

}  // namespace util
