#include "velvideo/proxy_connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "velvideo/answers.hpp"
#include "velvideo/plan.hpp"
#include "velvideo/proxy_admission.hpp"
#include "velvideo/proxy_http.hpp"

namespace velvideo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MAX_HEAD = 32 * 1024;
constexpr std::size_t MAX_DISCARDED_BODY = 1024 * 1024;
constexpr std::size_t CHUNK = 1024 * 1024;

// The socket side of a connection; every wait also ends when the stop descriptor fires.
class Socket {
public:
    Socket(int fd, int stop_fd, std::chrono::milliseconds write_stall)
        : fd_(fd), stop_fd_(stop_fd), write_stall_(write_stall) {}

    // Waits for the socket to become ready for `events` until `due`; false on stop, time-out or
    // error.
    bool wait(short events, Clock::time_point due) {
        pollfd fds[2] = {{fd_, events, 0}, {stop_fd_, POLLIN, 0}};
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
            if (left.count() <= 0) return false;
            const int n = ::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || fds[1].revents != 0) return false;
            if (n == 0) continue;  // the slice ended; `due` decides
            return fds[0].revents != 0;
        }
    }

    // Appends what arrives to the input buffer; false when the peer closed, the wait failed or
    // `due` passed first.
    bool read_more(Clock::time_point due) {
        char buf[16 * 1024];
        for (;;) {
            const ssize_t got = ::recv(fd_, buf, sizeof buf, 0);
            if (got > 0) {
                input.append(buf, static_cast<std::size_t>(got));
                return true;
            }
            if (got == 0) return false;
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN, due)) return false;
        }
    }

    // False when the peer has made no room for the write stall's length, among other failures.
    bool write_all(std::string_view data) {
        while (!data.empty()) {
            const ssize_t sent = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent >= 0) {
                data.remove_prefix(static_cast<std::size_t>(sent));
                continue;
            }
            if (errno == EINTR) continue;
            if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLOUT, Clock::now() + write_stall_)) return false;
        }
        return true;
    }

    std::string input;

private:
    int fd_;
    int stop_fd_;
    std::chrono::milliseconds write_stall_;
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

// Reads and drops a request body of the stated length by `due`; false when the connection cannot
// go on.
bool discard_body(Socket& socket, const RequestHead& head, Clock::time_point due) {
    if (header_value(head.headers, "Transfer-Encoding")) return false;
    const auto length_text = header_value(head.headers, "Content-Length");
    if (!length_text) return true;
    std::size_t length = 0;
    const auto [end, ec] = std::from_chars(length_text->data(), length_text->data() + length_text->size(), length);
    if (ec != std::errc() || end != length_text->data() + length_text->size() || length > MAX_DISCARDED_BODY)
        return false;
    while (socket.input.size() < length)
        if (!socket.read_more(due)) return false;
    socket.input.erase(0, length);
    return true;
}

}  // namespace

void serve_connection(int fd, int stop_fd, std::string_view expected_token, const ConnectionLimits& limits) {
    Socket socket(fd, stop_fd, limits.write_stall);
    // The first head is due a head's time after the connection began; a later one a head's time
    // after its first byte, the connection waiting the idle time for that byte. Blank lines
    // before a head count as part of it.
    std::optional<Clock::time_point> head_due = Clock::now() + limits.head_deadline;
    for (;;) {
        std::optional<std::pair<std::size_t, std::size_t>> end;
        while (!(end = find_head_end(socket.input))) {
            if (socket.input.size() > MAX_HEAD) {
                send_answer(socket, Response{431, {}, {}}, nullptr, false);
                return;
            }
            if (!head_due && !socket.input.empty()) head_due = Clock::now() + limits.head_deadline;
            if (!socket.read_more(head_due.value_or(Clock::now() + limits.idle))) return;
        }
        // Blank lines before a request line are allowed and skipped.
        const auto start = socket.input.find_first_not_of("\r\n");
        if (start >= end->second) {
            socket.input.erase(0, end->first);
            continue;
        }
        const auto head = parse_request_head(std::string_view(socket.input).substr(start, end->second - start));
        socket.input.erase(0, end->first);
        if (!head) {
            send_answer(socket, Response{400, {}, {}}, nullptr, false);
            return;
        }
        auto admitted = admit(*head, expected_token);
        if (auto* refusal = std::get_if<Response>(&admitted); refusal && refusal->status == 407) {
            // Without the credential nothing more is read: the connection ends with the answer.
            send_answer(socket, *refusal, &*head, false);
            return;
        }
        if (!discard_body(socket, *head, Clock::now() + limits.head_deadline)) {
            send_answer(socket, Response{400, {}, {}}, &*head, false);
            return;
        }
        head_due.reset();

        bool keep_alive = keeps_alive(*head);
        bool ok;
        if (auto* refusal = std::get_if<Response>(&admitted)) {
            ok = send_answer(socket, *refusal, &*head, keep_alive);
        } else {
            auto plan = plan_request(std::get<Request>(admitted), Reach::ToEnd);
            if (auto* answer = std::get_if<Response>(&plan)) ok = send_answer(socket, *answer, &*head, keep_alive);
            else ok = send_file(socket, std::get<FilePlan>(plan), *head, keep_alive);
        }
        if (!ok || !keep_alive) return;
    }
}

}  // namespace velvideo
