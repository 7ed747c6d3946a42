/*
 * Accepts TCP connections on the loopback interface and hands them to the runtime's blocking pool,
 * where serve_connection() deals with them. start() makes the descriptors and the object, whose
 * constructor starts the acceptor thread; that thread then repeats wait_for_slot(), poll, accept
 * and launch(). mu_ guards the stop flag and the connection count, and changed_ announces changes
 * to either. The stop is signalled twice, through changed_ for the slot wait and through stop_fd_
 * for waits in poll. The runtime must outlive the proxy.
 */
#include "velvideo/proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "util/log.hpp"
#include "util/os_error.hpp"
#include "util/thread_name.hpp"
#include "velvideo/proxy_admission.hpp"
#include "velvideo/proxy_connection.hpp"

namespace velvideo {
namespace {

std::string failure(const char* what) { return std::string(what) + ": " + util::os_error(errno); }

}  // namespace

std::expected<std::unique_ptr<VideoProxy>, std::string> VideoProxy::start(util::TaskRuntime& runtime,
                                                                          ProxyLimits limits) {
    const int listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd < 0) return std::unexpected(failure("video proxy socket"));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below writes the chosen one back into
    // addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd, SOMAXCONN) != 0 ||
        ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The message is built before close(), which may change errno.
        auto error = failure("video proxy listen");
        ::close(listen_fd);
        return std::unexpected(error);
    }
    const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd < 0) {
        auto error = failure("video proxy eventfd");
        ::close(listen_fd);
        return std::unexpected(error);
    }
    std::unique_ptr<VideoProxy> proxy;
    try {
        // When the constructor throws, no destructor runs, so both descriptors are still closed
        // here. Once it succeeds, the proxy owns them.
        proxy.reset(new VideoProxy(runtime, listen_fd, stop_fd, ntohs(addr.sin_port), limits));
    } catch (const std::exception& e) {
        ::close(listen_fd);
        ::close(stop_fd);
        return std::unexpected(std::string("video proxy start: ") + e.what());
    }
    return proxy;
}

VideoProxy::VideoProxy(util::TaskRuntime& runtime, int listen_fd, int stop_fd, std::uint16_t port, ProxyLimits limits)
    : runtime_(runtime), listen_fd_(listen_fd), stop_fd_(stop_fd), port_(port), limits_(limits) {
    // With a limit of 0, wait_for_slot() would wait until the stop and nothing would be accepted.
    if (limits_.connections == 0) limits_.connections = 1;
    const ProxyCredential credential = random_credential();
    username_ = credential.username;
    password_ = credential.password;
    token_ = basic_token(credential);
    // Started last, because accept_loop() and the connections it launches use the fields set
    // above.
    acceptor_ = std::thread([this] {
        util::set_thread_name("velvideo-proxy");
        accept_loop();
    });
}

// Blocks until the acceptor and all connections have finished. A task still queued in the runtime
// counts as a connection, so the runtime must keep running jobs until this returns.
VideoProxy::~VideoProxy() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    changed_.notify_all();
    const std::uint64_t one = 1;
    // The counter stays readable, so every wait on it ends.
    while (::write(stop_fd_, &one, sizeof one) < 0 && errno == EINTR) {}
    // Only the acceptor adds connections, so after the join the count can only fall. Waiting for
    // zero first would let a late one slip in.
    acceptor_.join();
    {
        std::unique_lock<std::mutex> lock(mu_);
        // Connection tasks use this object and stop_fd_, so neither may go away before the last
        // one has finished.
        changed_.wait(lock, [this] { return connections_ == 0; });
    }
    ::close(listen_fd_);
    ::close(stop_fd_);
}

void VideoProxy::accept_loop() {
    try {
        for (;;) {
            // At the limit nothing is accepted, and new clients wait in the kernel's listen queue
            // until a connection ends.
            if (!wait_for_slot()) return;
            pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                util::log::warn("velvideo", "[velvideo] proxy poll failed: " + util::os_error(errno));
                return;
            }
            // The stop is checked before the listener, so a client that is already waiting is no
            // longer accepted.
            if (fds[1].revents != 0) return;
            // The client may have gone since poll() returned. As the listener is non-blocking,
            // that gives an error to retry instead of a block that the stop could not end.
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors or memory: wait a little (or for the stop) before trying again.
                util::log::warn("velvideo", "[velvideo] proxy accept failed: " + util::os_error(errno));
                pollfd stop = {stop_fd_, POLLIN, 0};
                ::poll(&stop, 1, 100);
                continue;
            }
            launch(fd);
        }
    } catch (...) {
        util::log::warn("velvideo", "[velvideo] proxy stopped accepting after an error");
    }
}

// Returns false once the proxy is stopping, even if a slot is free.
bool VideoProxy::wait_for_slot() {
    std::unique_lock<std::mutex> lock(mu_);
    changed_.wait(lock, [this] { return stopping_ || connections_ < limits_.connections; });
    return !stopping_;
}

void VideoProxy::launch(int fd) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Counted before the task is handed over, because the task may finish, and count down,
        // before spawn_blocking() returns.
        ++connections_;  // only this thread adds, right after wait_for_slot
    }
    const int nodelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, sizeof nodelay);
    // Whoever claims the connection first serves and closes it: the task, or the failure path
    // below when the runtime throws (the task may still have been queued).
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    // Closes the socket before giving the slot back, so the limit also bounds the open connection
    // sockets. The notification is sent under the lock: otherwise the destructor could see zero
    // and destroy changed_ before it is used here.
    auto finish = [this, fd] {
        ::close(fd);
        std::lock_guard<std::mutex> lock(mu_);
        --connections_;
        changed_.notify_all();
    };
    try {
        runtime_.spawn_blocking([this, fd, finish, claimed] {
            // A task that lost the claim touches only the shared flag, since the proxy may already
            // be destroyed by then.
            if (claimed->exchange(true)) return;
            try {
                serve_connection(fd, stop_fd_, token_, limits_.connection);
            } catch (...) {}
            // Reached even when serving threw; without it the slot would stay taken and the
            // destructor would wait forever.
            finish();
        });
    } catch (...) {
        if (!claimed->exchange(true)) finish();
    }
}

}  // namespace velvideo
