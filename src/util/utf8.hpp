#pragma once
// UTF-8 checks for text read from files and for paths answered to the page.
#include <string>
#include <string_view>

namespace util {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD (one per maximal invalid part).
std::string utf8_lossy(std::string_view bytes);

}  // namespace util
