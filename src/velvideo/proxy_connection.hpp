#pragma once
// One client connection of the loopback video proxy: reads requests one after another
// (keep-alive), answers each, and streams file bytes from disk in bounded chunks.
#include <chrono>
#include <string_view>

namespace velvideo {

// How long a connection may take, so that no other local process can hold it for ever.
struct ConnectionLimits {
    // A whole request head, counted from the connection's start for the first request and from
    // its first byte for a later one; it is not renewed by each byte that arrives.
    std::chrono::milliseconds head_deadline{5'000};
    // An open connection waiting for its next request.
    std::chrono::milliseconds idle{60'000};
    // A write that makes no progress (a client that stops reading, such as a paused player,
    // reconnects with a Range request when it goes on).
    std::chrono::milliseconds write_stall{60'000};
};

// Serves the connected socket until the client closes it, a limit runs out, a protocol error or
// a head without the credential ends it, or stop_fd becomes readable. The socket is left open
// for the caller to close.
void serve_connection(int fd, int stop_fd, std::string_view expected_token, const ConnectionLimits& limits = {});

}  // namespace velvideo
