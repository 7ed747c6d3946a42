#pragma once
// The answers of the velvideo scheme that carry no file bytes, and the headers of a partial one.
#include <cstdint>
#include <string>
#include <string_view>

#include "velvideo/handler.hpp"
#include "velvideo/range.hpp"

namespace velvideo {

// A plain-text answer with the cross-origin header.
Response text_answer(int status, std::string body);

// The 204 answer to a cross-origin preflight.
Response preflight_answer();

// The 416 answer for a file of `total` bytes.
Response unsatisfiable_answer(std::uint64_t total);

// The seven headers of a 206 answer; the media type is sniffed from the answer's first bytes.
Headers partial_headers(ByteRange range, std::uint64_t total, std::string_view first_bytes);

}  // namespace velvideo
