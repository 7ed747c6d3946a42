#include "velvideo/proxy_connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <variant>

#include "velvideo/answers.hpp"
#include "velvideo/plan.hpp"
#include "velvideo/proxy_admission.hpp"
#include "velvideo/proxy_http.hpp"

namespace velvideo {
namespace {

constexpr std::size_t MAX_HEAD = 32 * 1024;
constexpr std::size_t MAX_DISCARDED_BODY = 1024 * 1024;
constexpr std::size_t CHUNK = 1024 * 1024;
// A connection waiting this long for a request is closed. Writes wait without limit: a paused
// player stops reading a streamed answer for as long as it stays paused.
constexpr int IDLE_TIMEOUT_MS = 60'000;

// The socket side of a connection; every wait also ends when the stop descriptor fires.
class Socket {
public:
    Socket(int fd, int stop_fd) : fd_(fd), stop_fd_(stop_fd) {}

    // Waits for the socket to become ready for `events`; false on stop, time-out or error.
    bool wait(short events, int timeout_ms) {
        pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
        for (;;) {
            const int n = ::poll(fds, 2, timeout_ms);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || fds[1].revents != 0) return false;
            return fds[0].revents != 0;
        }
    }

    // Appends what arrives to the input buffer; false when the peer closed or the wait failed.
    bool read_more() {
        char buf[16 * 1024];
        for (;;) {
            const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
            if (got > 0) {
                input.append(buf, static_cast<std::size_t>(got));
                return true;
            }
            if (got == 0) return false;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN, IDLE_TIMEOUT_MS)) return false;
        }
    }

    bool write_all(std::string_view data) {
        while (!data.empty()) {
            const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent >= 0) {
                data.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLOUT, -1)) return false;
        }
        return true;
    }

    std::string input;

private:
    int fd_;
    int stop_fd_;
};

// The end of the head in the buffer (just past its blank line) and the head's own length.
std::optional<std::pair<std::size_t, std::size_t>> find_head_end(const std::string& buffer) {
    const auto crlf = buffer.find("\r\n\r\n");
    const auto lf = buffer.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos) return std::nullopt;
    if (crlf != std::string::npos && (lf == std::string::npos || crlf < lf)) return std::pair{crlf + 4, crlf};
    return std::pair{lf + 2, lf};
}

bool send_answer(Socket& socket, const Response& answer, const RequestHead* head, bool keep_alive) {
    const bool http10 = head && head->version == "HTTP/1.0";
    std::string out = response_head(answer, keep_alive, http10);
    const bool bodiless = answer.status == 204 || answer.status == 304;
    if (!bodiless && !(head && head->method == "HEAD")) out += answer.body;
    return socket.write_all(out);
}

// Answers a span of a file: the head with the first chunk, then the rest chunk by chunk. A failure
// after the head is out can only end the connection.
bool send_file(Socket& socket, FilePlan& plan, const RequestHead& head, bool keep_alive) {
    const std::uint64_t length = plan.range.end - plan.range.start + 1;
    std::string chunk(static_cast<std::size_t>(std::min<std::uint64_t>(length, CHUNK)), '\0');
    if (auto read = read_exact(plan.file.get(), plan.range.start, chunk.data(), chunk.size()); !read)
        return send_answer(socket, text_answer(500, read.error()), &head, keep_alive);

    const Response partial{206, partial_headers(plan.range, plan.total, chunk), {}};
    std::string out = response_head(partial, keep_alive, head.version == "HTTP/1.0");
    if (head.method == "HEAD") return socket.write_all(out);
    out += chunk;
    if (!socket.write_all(out)) return false;

    std::uint64_t offset = plan.range.start + chunk.size();
    while (offset <= plan.range.end) {
        chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(plan.range.end - offset + 1, CHUNK)));
        if (!read_exact(plan.file.get(), offset, chunk.data(), chunk.size())) return false;
        if (!socket.write_all(chunk)) return false;
        offset += chunk.size();
    }
    return true;
}

// Reads and drops a request body of the stated length; false when the connection cannot go on.
bool discard_body(Socket& socket, const RequestHead& head) {
    if (header_value(head.headers, "Transfer-Encoding")) return false;
    const auto length_text = header_value(head.headers, "Content-Length");
    if (!length_text) return true;
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(length_text->data(), length_text->data() + length_text->size(), length);
    if (ec != std::errc() || end != length_text->data() + length_text->size() || length > MAX_DISCARDED_BODY)
        return false;
    while (socket.input.size() < length)
        if (!socket.read_more()) return false;
    socket.input.erase(0, length);
    return true;
}

}  // namespace

void serve_connection(int fd, int stop_fd, std::string_view expected_token) {
    Socket socket(fd, stop_fd);
    for (;;) {
        std::optional<std::pair<std::size_t, std::size_t>> end;
        while (!(end = find_head_end(socket.input))) {
            if (socket.input.size() > MAX_HEAD) {
                send_answer(socket, Response{431, {}, {}}, nullptr, false);
                return;
            }
            if (!socket.read_more()) return;
        }
        // Blank lines before a request line are allowed and skipped.
        const auto first = socket.input.find_first_not_of("\r\n");
        if (first >= end->second) {
            socket.input.erase(0, end->first);
            continue;
        }
        const auto head = parse_request_head(std::string_view(socket.input).substr(first, end->second - first));
        socket.input.erase(0, end->first);
        if (!head) {
            send_answer(socket, Response{400, {}, {}}, nullptr, false);
            return;
        }
        if (!discard_body(socket, *head)) {
            send_answer(socket, Response{400, {}, {}}, &*head, false);
            return;
        }

        bool keep_alive = keeps_alive(*head);
        auto admitted = admit(*head, expected_token);
        bool ok;
        if (auto* refusal = std::get_if<Response>(&admitted)) {
            ok = send_answer(socket, *refusal, &*head, keep_alive);
        } else {
            auto plan = plan_request(std::get<Request>(admitted), Reach::ToEnd);
            if (auto* answer = std::get_if<Response>(&plan))
                ok = send_answer(socket, *answer, &*head, keep_alive);
            else
                ok = send_file(socket, std::get<FilePlan>(plan), *head, keep_alive);
        }
        if (!ok || !keep_alive) return;
    }
}

}  // namespace velvideo
