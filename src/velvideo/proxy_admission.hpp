#pragma once
// Which requests the loopback video proxy serves: only the web view's (it holds the per-launch
// credential), only for the video host, only GET, HEAD and OPTIONS.
#include <string>
#include <string_view>
#include <variant>

#include "velvideo/handler.hpp"
#include "velvideo/proxy_http.hpp"

namespace velvideo {

inline constexpr std::string_view VIDEO_HOST = "velvideo.localhost";
inline constexpr std::string_view PROXY_REALM = "velvideo";

struct ProxyCredential {
    std::string username;
    std::string password;
};

// A fresh credential: a fixed user name and a password of 32 random bytes (URL-safe Base64).
ProxyCredential random_credential();

// The Base64 of "username:password" that a Basic Proxy-Authorization carries.
std::string basic_token(const ProxyCredential& credential);

// Refuses the request with an answer (407 without the credential, 403 for CONNECT and other
// hosts, 405 for other methods), or turns it into the velvideo request to serve.
std::variant<Response, Request> admit(const RequestHead& head, std::string_view expected_token);

}  // namespace velvideo
