/*
 * Checks who gets through the proxy and with what credential. admit takes a parsed request head
 * and the expected token and returns either a Request to serve or a Response that refuses it, and
 * the table runs both outcomes through one loop. The second test checks that random_credential
 * gives a password that is well formed and differs from call to call.
 */
#include "velvideo/proxy_admission.hpp"

#include <gtest/gtest.h>

namespace {

using velvideo::Request;
using velvideo::RequestHead;
using velvideo::Response;

TEST(ProxyAdmission, ServesOnlyTheVideoHostToTheCredentialHolder) {
    const velvideo::ProxyCredential credential{"velvideo", "secret"};
    const std::string token = velvideo::basic_token(credential);
    // The token is the Base64 of "velvideo:secret". Those 15 bytes divide evenly by three, so the
    // 20 characters end without padding.
    ASSERT_EQ(token, "dmVsdmlkZW86c2VjcmV0");
    const std::pair<std::string, std::string> auth{"Proxy-Authorization", "Basic " + token};
    const std::pair<std::string, std::string> video_host{"Host", "velvideo.localhost"};

    struct Case {
        const char* name;
        RequestHead head;
        int status;       // 0: served
        std::string uri;  // of the velvideo request when served
    };
    const Case cases[] = {
        {"proxy request",
         {"GET", "http://velvideo.localhost/%2Fa.mp4?x", "HTTP/1.1", {video_host, auth}},
         0,
         "http://velvideo.localhost/%2Fa.mp4?x"},
        {"host in capitals, default port",
         {"HEAD", "HTTP://VELVIDEO.LOCALHOST:80/%2Fa", "HTTP/1.1", {auth}},
         0,
         "http://velvideo.localhost/%2Fa"},
        {"preflight",
         {"OPTIONS", "http://velvideo.localhost/%2Fa", "HTTP/1.1", {video_host, auth}},
         0,
         "http://velvideo.localhost/%2Fa"},
        {"origin form with the Host header",
         {"GET", "/%2Fa", "HTTP/1.1", {auth, video_host}},
         0,
         "http://velvideo.localhost/%2Fa"},
        {"lower-case scheme name",
         {"GET", "/", "HTTP/1.1", {video_host, {"proxy-authorization", "basic " + token}}},
         0,
         "http://velvideo.localhost/"},
        {"no credential", {"GET", "http://velvideo.localhost/%2Fa", "HTTP/1.1", {video_host}}, 407, ""},
        {"wrong password",
         {"GET",
          "http://velvideo.localhost/%2Fa",
          "HTTP/1.1",
          {{"Proxy-Authorization", "Basic " + velvideo::basic_token({"velvideo", "secreT"})}}},
         407,
         ""},
        {"credential of another scheme",
         {"GET", "/", "HTTP/1.1", {video_host, {"Proxy-Authorization", "Bearer " + token}}},
         407,
         ""},
        {"credential as a plain Authorization",
         {"GET", "/", "HTTP/1.1", {video_host, {"Authorization", "Basic " + token}}},
         407,
         ""},
        {"other host", {"GET", "http://example.com/", "HTTP/1.1", {{"Host", "example.com"}, auth}}, 403, ""},
        {"look-alike host", {"GET", "http://velvideo.localhost.example.com/", "HTTP/1.1", {auth}}, 403, ""},
        {"user in the authority", {"GET", "http://x@velvideo.localhost/", "HTTP/1.1", {auth}}, 403, ""},
        {"other port", {"GET", "http://velvideo.localhost:8080/", "HTTP/1.1", {auth}}, 403, ""},
        {"https target", {"GET", "https://velvideo.localhost/", "HTTP/1.1", {auth}}, 403, ""},
        {"tunnel", {"CONNECT", "velvideo.localhost:443", "HTTP/1.1", {video_host, auth}}, 403, ""},
        {"origin form for another host", {"GET", "/%2Fa", "HTTP/1.1", {{"Host", "127.0.0.1:1234"}, auth}}, 403, ""},
        {"origin form without Host", {"GET", "/%2Fa", "HTTP/1.0", {auth}}, 403, ""},
        {"Host header disagreeing",
         {"GET", "http://velvideo.localhost/", "HTTP/1.1", {{"Host", "evil.test"}, auth}},
         403,
         ""},
        {"asterisk form", {"OPTIONS", "*", "HTTP/1.1", {video_host, auth}}, 403, ""},
        {"other method", {"POST", "http://velvideo.localhost/%2Fa", "HTTP/1.1", {video_host, auth}}, 405, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto admitted = velvideo::admit(c.head, token);
        if (c.status == 0) {
            // get_if gives null when admit chose the other alternative, so the assertion must come
            // before the pointer is used.
            const auto* request = std::get_if<Request>(&admitted);
            ASSERT_TRUE(request);
            EXPECT_EQ(request->method, c.head.method);
            EXPECT_EQ(request->uri, c.uri);
            // The credential is addressed to the proxy, so its value must not travel on with the
            // admitted request, under whatever header name.
            for (const auto& [name, value] : request->headers) EXPECT_NE(value, auth.second) << name;
            continue;
        }
        const auto* answer = std::get_if<Response>(&admitted);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        // A client needs the challenge to know which scheme and realm to answer with, so a bare
        // 407 would not be enough.
        if (c.status == 407) {
            EXPECT_EQ(velvideo::header_value(answer->headers, "Proxy-Authenticate"), "Basic realm=\"velvideo\"");
        }
        // HTTP requires a 405 to list the methods that are allowed.
        if (c.status == 405) {
            EXPECT_EQ(velvideo::header_value(answer->headers, "Allow"), "GET, HEAD, OPTIONS");
        }
    }
}

TEST(ProxyAdmission, MakesAFreshCredentialEachTime) {
    const auto a = velvideo::random_credential();
    const auto b = velvideo::random_credential();
    EXPECT_EQ(a.username, "velvideo");
    EXPECT_EQ(a.password.size(), 43u);  // 32 bytes, URL-safe Base64 without padding
    // find_first_not_of returns npos when every character is in the set. The URL-safe alphabet has
    // "-" and "_" where plain Base64 has "+" and "/".
    EXPECT_EQ(a.password.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    // Two equal values of this length would not come up by chance, so a match would mean a fixed
    // or reused password.
    EXPECT_NE(a.password, b.password);
}

}  // namespace
