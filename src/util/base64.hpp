#pragma once
// Standard Base64 (alphabet A-Z a-z 0-9 + /, "=" padding, no line breaks).
#include <expected>
#include <string>
#include <string_view>

namespace util {

std::string base64_encode(std::string_view bytes);

// Strict decoding: only alphabet symbols and the padding the length requires, zero trailing
// bits. A refused text is described as "Invalid symbol {byte}, offset {i}.",
// "Invalid input length: {n}", "Invalid last symbol {byte}, offset {i}." or "Invalid padding".
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace util
