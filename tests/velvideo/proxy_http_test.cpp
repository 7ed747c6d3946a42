/*
 * Checks the text layer of HTTP/1.x without any socket. parse_request_head turns text into a
 * RequestHead or refuses it, keeps_alive reads the version and the Connection header from such a
 * head, and response_head writes the status line and headers for an answer.
 */
#include "velvideo/proxy_http.hpp"

#include <gtest/gtest.h>

namespace {

using velvideo::Headers;
using velvideo::RequestHead;
using velvideo::Response;

TEST(ProxyHttp, ParsesRequestHeads) {
    // The head is passed without the blank line that ends it on the wire. Blanks around a value
    // are trimmed, and a header with an empty value is kept.
    const auto head = velvideo::parse_request_head(
        "GET http://velvideo.localhost/%2Fa.mp4 HTTP/1.1\r\nHost: velvideo.localhost\r\nRange:  bytes=0-1 "
        "\r\nX-Empty:");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "GET");
    EXPECT_EQ(head->target, "http://velvideo.localhost/%2Fa.mp4");
    EXPECT_EQ(head->version, "HTTP/1.1");
    EXPECT_EQ(head->headers, (Headers{{"Host", "velvideo.localhost"}, {"Range", "bytes=0-1"}, {"X-Empty", ""}}));

    // A malformed head is refused as a whole; nothing is repaired or skipped.
    const char* malformed[] = {
        "GET /",            // no version
        "GET / HTTP/2.0",   // unknown version
        "GET  / HTTP/1.1",  // empty target
        "GET / HTTP/1.1 extra",
        "G(T / HTTP/1.1",      // method is not a token
        "GET /\x01 HTTP/1.1",  // control byte in the target
        "GET / HTTP/1.1\r\nNoColon",
        "GET / HTTP/1.1\r\nHost : x",         // white space before the colon
        "GET / HTTP/1.1\r\nA: b\r\n folded",  // continuation line
        "",
    };
    for (const char* text : malformed) EXPECT_FALSE(velvideo::parse_request_head(text)) << text;
}

TEST(ProxyHttp, DecidesWhetherTheConnectionStaysOpen) {
    struct Case {
        const char* version;
        Headers headers;
        bool keep;
    };
    // HTTP/1.1 stays open unless told to close, and HTTP/1.0 closes unless told to stay open.
    // Names and options ignore case, and "close" counts anywhere in the list.
    const Case cases[] = {
        {"HTTP/1.1", {}, true},
        {"HTTP/1.1", {{"connection", "Close"}}, false},
        {"HTTP/1.1", {{"Connection", "TE, close"}}, false},
        {"HTTP/1.0", {}, false},
        {"HTTP/1.0", {{"Connection", "keep-alive"}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(velvideo::keeps_alive(RequestHead{"GET", "/", c.version, c.headers}), c.keep);
}

TEST(ProxyHttp, WritesResponseHeads) {
    struct Case {
        Response response;
        bool keep_alive, http10;
        std::string head;
    };
    // A given Content-Length is kept, as in the 206 case whose body is empty here. Otherwise it is
    // counted from the body: "Not Found" gives 9 and an empty 416 gives 0, while a 204 gets none.
    // The Connection line appears when the choice differs from the default of the client's
    // version.
    const Case cases[] = {
        {{206, {{"Content-Range", "bytes 0-1/9"}, {"Content-Length", "2"}}, ""},
         true,
         false,
         "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1/9\r\nContent-Length: 2\r\n\r\n"},
        {{404, {{"Content-Type", "text/plain"}}, "Not Found"},
         true,
         false,
         "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\n"},
        {{204, {{"A", "b"}}, ""}, false, false, "HTTP/1.1 204 No Content\r\nA: b\r\nConnection: close\r\n\r\n"},
        {{416, {}, ""},
         true,
         true,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(velvideo::response_head(c.response, c.keep_alive, c.http10), c.head);
}

}  // namespace
