#pragma once
// Decides what a velvideo request is answered with, up to the point where file bytes are read.
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "velvideo/file.hpp"
#include "velvideo/handler.hpp"
#include "velvideo/range.hpp"

namespace velvideo {

// A span of an open file, to be answered 206.
struct FilePlan {
    FileHandle file;
    ByteRange range;
    std::uint64_t total = 0;
};

// An answer that carries no file bytes, or the span of the file to serve. With Reach::Capped the
// span limits of the scheme hold (a request without Range gets the initial range); with
// Reach::ToEnd a request without Range gets the whole file and an open-ended range runs to the
// file's end, for transports that stream the bytes from disk.
std::variant<Response, FilePlan> plan_request(const Request& request, Reach reach);

// The value of the request's first "range" header, when it holds only printable ASCII and tabs.
std::optional<std::string_view> usable_range(const Headers& headers);

}  // namespace velvideo
