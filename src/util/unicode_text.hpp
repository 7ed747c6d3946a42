#pragma once
// Trimming of Unicode white space on UTF-8 text.
#include <string_view>

namespace util {

// Removes leading and trailing characters with the Unicode White_Space property (ASCII blanks
// and controls 9-13, U+0085, U+00A0, U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). The text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace util
