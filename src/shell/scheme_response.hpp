#pragma once
// Answers a custom-scheme request of the web view with a whole response.
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace shell {

// Finishes the request (main thread) with the status, the headers in order and the body; a
// Content-Type header also sets the response's content type.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::vector<std::pair<std::string, std::string>>& headers, std::string body);

}  // namespace shell
