#pragma once
// Serves the projects' video files to the web view from `velvideo` URLs: byte ranges,
// partial-content answers (every successful read is a 206) and a first answer sized to reach
// past the moov box of an MP4 or QuickTime file.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "util/task_runtime.hpp"

namespace velvideo {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A request as the web view hands it over; only the method, the URI's raw path and the first
// "range" header are looked at.
struct Request {
    std::string method;
    std::string uri;
    Headers headers;
};

// A complete answer: status, headers in order, body bytes.
struct Response {
    int status = 0;
    Headers headers;
    std::string body;
};

// Every HTTP behaviour of the scheme, blocking (it reads the file); every failure is an answer.
Response velvideo_response(const Request& request);

// Returns at once. The answer is built on the runtime's blocking pool (at most a few requests at a
// time, the others wait their turn) and handed to respond exactly once, from that pool thread.
void velvideo_handler(util::TaskRuntime& runtime, Request request, std::function<void(Response)> respond);

}  // namespace velvideo
