#pragma once
// HTTPS requests through libcurl: only https (redirects included), the peer's certificate and
// host name always verified, time-outs and a cap on the body's size.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace net {

struct HttpsOptions {
    std::string ca_file;  // trust anchors in place of the system's store (tests); empty: the system's
    std::chrono::milliseconds connect_timeout{10000};
    std::chrono::milliseconds total_timeout{30000};  // zero: no limit on the whole transfer
    // A transfer slower than low_speed_bytes per second for low_speed_time fails (zero: off).
    long low_speed_bytes = 0;
    std::chrono::seconds low_speed_time{0};
    std::uint64_t max_bytes = 1 << 20;  // the response body's cap
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// GET answering the body; any status but 2xx fails ("HTTP {status} from {url}").
std::expected<std::string, std::string> get_text(const std::string& url, const HttpsOptions& options);

// GET writing the body to the descriptor; answers the number of bytes written.
std::expected<std::uint64_t, std::string> get_to_fd(const std::string& url, int fd, const HttpsOptions& options);

// POST of the body with the headers; answers the status (the response body is discarded).
std::expected<long, std::string> post(const std::string& url, const Headers& headers, const std::string& body,
                                      const HttpsOptions& options);

// The URL without its query and fragment, for messages: a token there is never shown.
std::string url_for_messages(const std::string& url);

}  // namespace net
