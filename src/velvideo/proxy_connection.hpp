#pragma once
// One client connection of the loopback video proxy: reads requests one after another
// (keep-alive), answers each, and streams file bytes from disk in bounded chunks.
#include <string_view>

namespace velvideo {

// Serves the connected socket until the client closes it, it stays idle too long, a protocol
// error ends it, or stop_fd becomes readable. The socket is left open for the caller to close.
void serve_connection(int fd, int stop_fd, std::string_view expected_token);

}  // namespace velvideo
