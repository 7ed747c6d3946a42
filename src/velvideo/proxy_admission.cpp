/*
 * Makes the launch credential and judges each request head against it, keeping no state between
 * calls. admit checks the credential first, then CONNECT, the target's host, the Host header and
 * the method, and the first failure decides the answer. A head that passes becomes a Request
 * rebuilt on the fixed host, which serve_connection hands to plan_request.
 */
#include "velvideo/proxy_admission.hpp"

#include <sodium.h>

#include <stdexcept>

#include "velvideo/ascii.hpp"

namespace velvideo {
namespace {

constexpr std::size_t PASSWORD_BYTES = 32;

std::string base64(std::string_view bytes, int variant) {
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    // sodium_base64_encoded_len counts the terminating NUL, which must not stay in the string: 32
    // bytes without padding need 44 bytes of room and leave 43 characters.
    out.resize(out.find('\0'));
    return out;
}

Response refusal(int status, std::string body) {
    return Response{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body)};
}

bool authorized(const RequestHead& head, std::string_view expected_token) {
    auto value = header_value(head.headers, "Proxy-Authorization");
    if (!value) return false;
    const auto space = value->find(' ');
    if (space == std::string_view::npos || !iequals(value->substr(0, space), "Basic")) return false;
    auto token = value->substr(space + 1);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    // The length test comes first because sodium_memcmp reads the same count from both sides; its
    // time does not depend on where they differ.
    return token.size() == expected_token.size() &&
           sodium_memcmp(token.data(), expected_token.data(), token.size()) == 0;
}

// True for "velvideo.localhost", optionally with the default port.
bool is_video_authority(std::string_view authority) {
    if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        const auto port = authority.substr(colon + 1);
        // An empty port, as in "velvideo.localhost:", passes like 80; ":8080" is refused.
        if (!port.empty() && port != "80") return false;
        authority = authority.substr(0, colon);
    }
    return iequals(authority, VIDEO_HOST);
}

}  // namespace

ProxyCredential random_credential() {
    // Must run before randombytes_buf. A repeated call returns 1, so only a negative result is a
    // failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    std::string bytes(PASSWORD_BYTES, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    return ProxyCredential{"velvideo", base64(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)};
}

// Uses the standard alphabet with padding, unlike the password itself; authorized compares the
// client's token as encoded text and never decodes it.
std::string basic_token(const ProxyCredential& credential) {
    return base64(credential.username + ":" + credential.password, sodium_base64_VARIANT_ORIGINAL);
}

std::variant<Response, Request> admit(const RequestHead& head, std::string_view expected_token) {
    if (!authorized(head, expected_token)) {
        Response answer = refusal(407, "Proxy Authentication Required");
        answer.headers.insert(answer.headers.begin(),
                              {"Proxy-Authenticate", "Basic realm=\"" + std::string(PROXY_REALM) + "\""});
        return answer;
    }
    if (head.method == "CONNECT") return refusal(403, "Forbidden");

    // The path and query of the target: absolute form for proxy requests, origin form otherwise.
    std::string_view target = head.target;
    std::string_view path;
    constexpr std::string_view scheme = "http://";
    if (target.size() >= scheme.size() && iequals(target.substr(0, scheme.size()), scheme)) {
        const auto rest = target.substr(scheme.size());
        const auto authority_end = rest.find_first_of("/?#");
        const auto authority = rest.substr(0, authority_end);
        if (!is_video_authority(authority)) return refusal(403, "Forbidden");
        path = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    } else if (target.starts_with("/")) {
        // Origin form names no host, so the Host header is required here and checked below;
        // absolute form may go without one.
        if (!header_value(head.headers, "Host")) return refusal(403, "Forbidden");
        path = target;
    } else {
        return refusal(403, "Forbidden");
    }
    if (auto host = header_value(head.headers, "Host"); host && !is_video_authority(*host))
        return refusal(403, "Forbidden");

    if (head.method != "GET" && head.method != "HEAD" && head.method != "OPTIONS") {
        Response answer = refusal(405, "Method Not Allowed");
        answer.headers.emplace_back("Allow", "GET, HEAD, OPTIONS");
        return answer;
    }

    Request request{head.method, "http://" + std::string(VIDEO_HOST) + std::string(path.empty() ? "/" : path), {}};
    for (const auto& header : head.headers)
        if (!iequals(header.first, "Proxy-Authorization")) request.headers.push_back(header);
    return request;
}

}  // namespace velvideo
