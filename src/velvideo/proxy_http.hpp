#pragma once
// The HTTP/1.1 messages of the loopback video proxy: request heads in, response heads out.
#include <optional>
#include <string>
#include <string_view>

#include "velvideo/handler.hpp"

namespace velvideo {

struct RequestHead {
    std::string method;
    std::string target;   // as sent: absolute form ("http://host/path") or origin form ("/path")
    std::string version;  // "HTTP/1.1" or "HTTP/1.0"
    Headers headers;
};

// Parses a request head (request line and header lines, without the blank line that ends it);
// none when it is not a well-formed HTTP/1.0 or HTTP/1.1 head.
std::optional<RequestHead> parse_request_head(std::string_view head);

// The value of the first header with that name (names compare without regard to case).
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name);

// True when a comma-separated header value (such as Connection) holds the token.
bool has_token(std::string_view list, std::string_view token);

// Whether the connection stays open after answering this request.
bool keeps_alive(const RequestHead& head);

// The status line and headers of a response, ending with the blank line. Content-Length is
// added from the body when the answer has a body and does not carry one, and "Connection: close"
// when the connection ends after it.
std::string response_head(const Response& response, bool keep_alive, bool http10);

}  // namespace velvideo
