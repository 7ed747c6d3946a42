/*
 * Runs the real proxy on a loopback port and talks to it through plain sockets. The fixture starts
 * a proxy and keeps the matching authorization line, request builds the text to send, and Client
 * sends it and cuts the byte stream back into Reply values. The tests cover the credential,
 * several requests on one connection, parallel connections, slots held by clients that stall, and
 * shutdown with connections open. Timing matters in the slot test, which shortens the proxy's
 * limits to stay within the client's own reading limit.
 */
#include "velvideo/proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "velvideo/proxy_admission.hpp"
#include "velvideo/velvideo_fixtures.hpp"

namespace {

using namespace velvideo_fixtures;

struct Reply {
    int status = 0;
    velvideo::Headers headers;
    std::string body;
    // A missing header reads as "(none)", so a table can state an expected absence as an ordinary
    // string.
    std::string header(const std::string& name) const {
        return std::string(velvideo::header_value(headers, name).value_or("(none)"));
    }
};

// A plain HTTP client on a loopback socket. Reads give up after a while, so a server that
// stops answering fails the test instead of hanging it.
class Client {
public:
    // A receive buffer of `receive_buffer` bytes when given, and sends that give up after
    // `send_timeout_s` seconds when given.
    explicit Client(std::uint16_t port, int receive_buffer = 0, int send_timeout_s = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Set before connecting, because the buffer size shapes the window offered in the
        // handshake. With a small window the proxy soon finds it can't write any more, which is
        // what the stalling tests need.
        if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        if (send_timeout_s > 0) {
            timeval limit{send_timeout_s, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        // A constructor can't use the ASSERT macros, so the result is kept for the test to check
        // through connected().
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        timeval guard{30, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }

    // Sends until done, or until the socket gives up.
    void send(const std::string& text) {
        std::string_view rest = text;
        while (!rest.empty()) {
            // The proxy may already have closed the connection. Without MSG_NOSIGNAL, writing to
            // it would raise SIGPIPE and end the whole test program instead of returning an error.
            const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            // Giving up is not a failure here: the test that piles up requests counts on returning
            // with part of the text unsent.
            if (n <= 0) return;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The next response; none when the connection ends first. A HEAD answer has no body.
    std::optional<Reply> read_reply(bool head = false) {
        // Bytes left in buffer_ by an earlier read are searched first, and the socket is read only
        // while the end of the head is still missing.
        std::size_t end;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!fill()) return std::nullopt;
        Reply reply;
        std::string_view text(buffer_.data(), end);
        const auto line_end = text.find("\r\n");
        // "HTTP/1.1 " takes nine characters, so the three digits of the status start at offset 9.
        reply.status = std::stoi(std::string(text.substr(9, 3)));
        // A head with no header lines has no line break left in text, and then everything is
        // consumed.
        text.remove_prefix(line_end == std::string_view::npos ? text.size() : line_end + 2);
        while (!text.empty()) {
            const auto eol = text.find("\r\n");
            // On the last line eol is npos, and substr then takes all that remains; the check
            // below ends the loop before npos is used in arithmetic.
            const auto line = text.substr(0, eol);
            const auto colon = line.find(": ");
            reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 2)));
            if (eol == std::string_view::npos) break;
            text.remove_prefix(eol + 2);
        }
        // Removes the head and its four-byte blank line ending, so that the buffer now starts with
        // the body.
        buffer_.erase(0, end + 4);
        const auto length = velvideo::header_value(reply.headers, "Content-Length");
        // A HEAD answer announces a length but sends no bytes, so waiting for them would block
        // until the guard expires. An answer without Content-Length, such as a 204, counts as
        // having no body.
        const std::size_t n = head || !length ? 0 : std::stoull(std::string(*length));
        while (buffer_.size() < n)
            if (!fill()) return std::nullopt;
        reply.body = buffer_.substr(0, n);
        // Only this body is removed; what follows belongs to the next response on the same
        // connection.
        buffer_.erase(0, n);
        return reply;
    }

    // True when the server has closed the connection (and sent nothing more).
    bool closed_by_server() { return buffer_.empty() && !fill() && buffer_.empty(); }

private:
    bool fill() {
        char buf[64 * 1024];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        // Zero means the peer closed the connection; a negative result is an error or the reading
        // limit running out.
        if (n <= 0) return false;
        buffer_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    // Received bytes not yet handed out. It outlives a single read_reply, since one recv can bring
    // the end of one response together with the start of the next.
    std::string buffer_;
};

class VideoProxyTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    // May be called again within a test to replace the proxy. The old one is ended first, and auth
    // is rebuilt from the new one's credential; a client has to ask for the port again too.
    void start(velvideo::ProxyLimits limits) {
        proxy.reset();
        auto started = velvideo::VideoProxy::start(runtime, limits);
        ASSERT_TRUE(started) << started.error();
        proxy = std::move(*started);
        auth = "Proxy-Authorization: Basic " + velvideo::basic_token({proxy->username(), proxy->password()}) + "\r\n";
    }

    // A proxy request for a file, as the web view sends it.
    std::string request(const std::string& file, const std::string& extra = "", const std::string& method = "GET") {
        // extra goes in ahead of the blank line that ends the head, so each header line in it must
        // bring its own line break.
        const std::string url = video_url((dir / file).string());
        return method + " " + url + " HTTP/1.1\r\nHost: velvideo.localhost\r\n" + auth + extra + "\r\n";
    }

    // Declared first and therefore destroyed last, so the served files are still there while the
    // proxy and the runtime wind down.
    testing_support::TempDir dir;
    util::ThreadedRuntime runtime;  // outlives the proxy
    std::unique_ptr<velvideo::VideoProxy> proxy;
    std::string auth;
};

TEST_F(VideoProxyTest, AsksForTheCredentialAndRefusesOtherHosts) {
    write_file(dir / "a.bin", pattern(100));
    const std::string url = video_url((dir / "a.bin").string());

    // A head without the credential is answered and its connection closed at once.
    Client anonymous(proxy->port());
    ASSERT_TRUE(anonymous.connected());
    anonymous.send("GET " + url + " HTTP/1.1\r\nHost: velvideo.localhost\r\n\r\n");
    auto reply = anonymous.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 407);
    EXPECT_EQ(reply->header("Proxy-Authenticate"), "Basic realm=\"velvideo\"");
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(anonymous.closed_by_server());

    // The right password with one character added must be refused just like a missing credential.
    Client guessing(proxy->port());
    guessing.send("GET " + url + " HTTP/1.1\r\nHost: velvideo.localhost\r\nProxy-Authorization: Basic " +
                  velvideo::basic_token({proxy->username(), proxy->password() + "x"}) + "\r\n\r\n");
    reply = guessing.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 407);
    EXPECT_TRUE(guessing.closed_by_server());

    // Both requests use one connection: unlike a 407, a 403 given to a holder of the credential
    // leaves it open for the next request.
    Client client(proxy->port());
    ASSERT_TRUE(client.connected());
    client.send("GET http://example.com/ HTTP/1.1\r\nHost: example.com\r\n" + auth + "\r\n");
    reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);

    client.send("CONNECT velvideo.localhost:443 HTTP/1.1\r\nHost: velvideo.localhost:443\r\n" + auth + "\r\n");
    reply = client.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 403);
}

TEST_F(VideoProxyTest, AnswersRequestsOneAfterAnotherOnOneConnection) {
    // At 3,145,745 bytes the file is larger than the 2 MiB that parse_range grants an open-ended
    // range by default, so a full answer shows that the proxy lets such ranges run to the end.
    const std::string bytes = pattern(3 * 1024 * 1024 + 17);
    const std::string total = std::to_string(bytes.size());
    write_file(dir / "a.bin", bytes);
    write_sparse(dir / "big.bin", 40'000'000, "x");

    struct Case {
        const char* name;
        std::string request;
        bool head;
        int status;
        std::string content_range;
        std::string body;
    };
    // The order matters, since the cases share one connection. A body byte too many or too few,
    // for instance after HEAD or 204, would shift the replies that follow, and the last case
    // confirms that the stream is still aligned. The capped answer covers bytes 0 to 16,777,215,
    // which is 16 MiB: the "x" and 16,777,215 zero bytes. The 416 case asks for an end equal to
    // the file size, one past the last byte.
    const Case cases[] = {
        {"explicit range", request("a.bin", "Range: bytes=100-199\r\n"), false, 206, "bytes 100-199/" + total,
         bytes.substr(100, 100)},
        {"HEAD sends no body", request("a.bin", "Range: bytes=0-9\r\n", "HEAD"), true, 206, "bytes 0-9/" + total, ""},
        {"no Range: the whole file", request("a.bin"), false, 206,
         "bytes 0-" + std::to_string(bytes.size() - 1) + "/" + total, bytes},
        {"open-ended range runs to the end", request("a.bin", "Range: bytes=100-\r\n"), false, 206,
         "bytes 100-" + std::to_string(bytes.size() - 1) + "/" + total, bytes.substr(100)},
        {"explicit range keeps its cap", request("big.bin", "Range: bytes=0-39999999\r\n"), false, 206,
         "bytes 0-16777215/40000000", "x" + std::string(16'777'215, '\0')},
        {"range past the end", request("a.bin", "Range: bytes=0-" + total + "\r\n"), false, 416, "bytes */" + total,
         ""},
        {"preflight", request("a.bin", "", "OPTIONS"), false, 204, "(none)", ""},
        {"missing file", request("missing.bin"), false, 404, "(none)", "Not Found"},
        {"after all of them", request("a.bin", "Range: bytes=5-6\r\n"), false, 206, "bytes 5-6/" + total,
         bytes.substr(5, 2)},
    };
    Client client(proxy->port());
    ASSERT_TRUE(client.connected());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client.send(c.request);
        const auto reply = client.read_reply(c.head);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(reply->header("Content-Range"), c.content_range);
        // Compared inside EXPECT_TRUE so that a mismatch prints two sizes rather than megabytes of
        // content.
        EXPECT_TRUE(reply->body == c.body) << reply->body.size() << " bytes instead of " << c.body.size();
    }
}

TEST_F(VideoProxyTest, ServesOnlyAnAbsolutePathWithoutNul) {
    // This file makes the test meaningful: with dir as the working directory, a relative "x" would
    // be found if the proxy tried to open it.
    write_file(dir / "x", pattern(10));
    WorkingDirectory here(dir.path());
    Client client(proxy->port());
    ASSERT_TRUE(client.connected());
    // The path "/x" decodes to the relative name "x", and "/x%00y" to a name that a C file call
    // would cut off at the NUL, again leaving "x". Both must end in 404 although the file exists.
    for (const char* target : {"http://velvideo.localhost/x%00y", "http://velvideo.localhost/x"}) {
        client.send(std::string("GET ") + target + " HTTP/1.1\r\nHost: velvideo.localhost\r\n" + auth + "\r\n");
        auto reply = client.read_reply();
        ASSERT_TRUE(reply) << target;
        EXPECT_EQ(reply->status, 404) << target;
        EXPECT_EQ(reply->body, "Not Found") << target;
    }
}

TEST_F(VideoProxyTest, ServesTwoConnectionsAtOnce) {
    const std::string bytes = pattern(5000);
    write_file(dir / "a.bin", bytes);
    Client first(proxy->port());
    Client second(proxy->port());
    ASSERT_TRUE(first.connected() && second.connected());

    // The first connection is still sending its request while the second is answered.
    const std::string waiting = request("a.bin", "Range: bytes=0-9\r\n");
    // Twenty bytes end inside the request line, so the proxy can't answer this connection yet. If
    // it handled connections one at a time, the second client would get no reply.
    first.send(waiting.substr(0, 20));
    second.send(request("a.bin", "Range: bytes=10-19\r\n"));
    auto reply = second.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, bytes.substr(10, 10));

    first.send(waiting.substr(20));
    reply = first.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, bytes.substr(0, 10));
}

TEST_F(VideoProxyTest, ClosesTheConnectionWhenAsked) {
    write_file(dir / "a.bin", pattern(10));
    Client client(proxy->port());
    client.send(request("a.bin", "Connection: close\r\n"));
    const auto reply = client.read_reply();
    ASSERT_TRUE(reply);
    // The answer has to announce the close as well as carry it out.
    EXPECT_EQ(reply->header("Connection"), "close");
    EXPECT_TRUE(client.closed_by_server());
}

// Another local process cannot hold every slot, whichever way it tries: each way fills all 64
// slots, the slots free up in time, and the web view's request that comes meanwhile waits in the
// listen queue for one instead of being refused.
TEST_F(VideoProxyTest, SlotsHeldByAnotherProcessFreeUpForTheWebView) {
    write_file(dir / "a.bin", pattern(100));
    write_sparse(dir / "big.bin", 64 * 1024 * 1024, "x");
    const std::string anonymous =
        "GET " + video_url((dir / "big.bin").string()) + " HTTP/1.1\r\nHost: velvideo.localhost\r\n\r\n";
    std::string pile;
    // Thousands of requests are sent without reading a reply, so unread data builds up on the
    // connection.
    for (int k = 0; k < 4000; ++k) pile += anonymous;
    struct Way {
        const char* name;
        // Each call makes one new Client that occupies a slot for as long as the returned pointer
        // lives. The lambdas capture by reference, so they use the port and the authorization line
        // of the proxy running at that moment.
        std::function<std::unique_ptr<Client>()> hold;
    };
    const Way ways[] = {
        {"a head trickled a byte at a time",
         [&] {
             auto c = std::make_unique<Client>(proxy->port());
             c->send("G");  // and then nothing, as if one byte came every 20 s
             return c;
         }},
        {"requests without the credential piled up unread",
         [&] {
             // The one-second send limit lets the test go on once the proxy stops taking in data;
             // otherwise send could block for good.
             auto c = std::make_unique<Client>(proxy->port(), 4096, 1);
             c->send(pile);
             return c;
         }},
        {"a large file asked for and never read",
         [&] {
             // 64 MiB is far more than the socket buffers hold, so the proxy's write can't finish
             // while nobody reads.
             auto c = std::make_unique<Client>(proxy->port(), 4096);
             c->send(request("big.bin"));
             return c;
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        velvideo::ProxyLimits limits;  // 64 connections, with limits short enough for a test
        // Both limits are cut to one second so that slots free up well before the client's
        // 30-second reading guard ends the wait.
        limits.connection.head_deadline = std::chrono::milliseconds(1000);
        limits.connection.write_stall = std::chrono::milliseconds(1000);
        // Each way gets a fresh proxy, so connections from the previous round can't influence this
        // one.
        start(limits);
        std::vector<std::unique_ptr<Client>> holders;
        for (std::size_t i = 0; i < limits.connections; ++i) holders.push_back(way.hold());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the proxy take all of them

        // The kernel completes the handshake for a connection in the listen queue, so connecting
        // succeeds even while no slot is free. The reply comes once a holder has been dropped.
        Client web_view(proxy->port());
        ASSERT_TRUE(web_view.connected());
        web_view.send(request("a.bin", "Range: bytes=0-9\r\n"));
        const auto reply = web_view.read_reply();
        ASSERT_TRUE(reply) << "the request was dropped";
        EXPECT_EQ(reply->status, 206);
        EXPECT_EQ(reply->body, pattern(100).substr(0, 10));
    }
}

TEST_F(VideoProxyTest, ShutsDownWithConnectionsOpen) {
    write_file(dir / "a.bin", pattern(10));
    write_sparse(dir / "big.bin", 64 * 1024 * 1024, "x");
    Client idle(proxy->port());
    idle.send(request("a.bin"));
    // Reading the reply leaves this connection open between two requests, one of the three states
    // that shutdown has to deal with.
    ASSERT_TRUE(idle.read_reply());
    Client half(proxy->port());
    half.send("GET http://velvideo.localhost/");
    // Like a paused player: asks for the whole file and reads none of it.
    Client stalled(proxy->port());
    stalled.send(request("big.bin"));

    // The clients are still alive here, so the proxy has to end the connections itself and can't
    // wait for the other side to close.
    proxy.reset();  // returns once every connection has ended
    // The stalled client is not checked this way, because part of its answer may still be waiting
    // to be read.
    EXPECT_TRUE(idle.closed_by_server());
    EXPECT_TRUE(half.closed_by_server());
}

}  // namespace
