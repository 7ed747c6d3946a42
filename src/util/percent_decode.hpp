#pragma once
// Percent-escapes of URLs.
#include <string>
#include <string_view>

namespace util {

// Every "%XX" (two hex digits) becomes its byte; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace util
