#pragma once
// The loopback HTTP/1.1 server that the web view uses as its network proxy, so that the page's
// http://velvideo.localhost/... URLs reach the video files. It listens on 127.0.0.1 (an
// ephemeral port), serves only the host velvideo.localhost, and only to clients that present
// this launch's random credential in Proxy-Authorization (Basic).
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/task_runtime.hpp"
#include "velvideo/proxy_connection.hpp"

namespace velvideo {

struct ProxyLimits {
    // Connections served at once; a connection that arrives while all are busy waits in the
    // listen queue until one ends. The web view opens a handful per media element.
    std::size_t connections = 64;
    ConnectionLimits connection;
};

class VideoProxy {
public:
    // Binds and starts listening; connections are served on the runtime's blocking pool, which
    // must outlive the proxy. The error names what failed.
    static std::expected<std::unique_ptr<VideoProxy>, std::string> start(util::TaskRuntime& runtime,
                                                                         ProxyLimits limits = {});

    // Stops accepting, ends every open connection and waits until all of them are done.
    ~VideoProxy();

    VideoProxy(const VideoProxy&) = delete;
    VideoProxy& operator=(const VideoProxy&) = delete;

    std::uint16_t port() const { return port_; }
    std::string username() const { return username_; }
    std::string password() const { return password_; }

private:
    VideoProxy(util::TaskRuntime& runtime, int listen_fd, int stop_fd, std::uint16_t port, ProxyLimits limits);
    void accept_loop();
    // Waits until a connection may be taken; false when the proxy stops.
    bool wait_for_slot();
    void launch(int fd);

    util::TaskRuntime& runtime_;
    int listen_fd_;
    int stop_fd_;
    std::uint16_t port_;
    std::string username_;
    std::string password_;
    std::string token_;

    ProxyLimits limits_;

    std::mutex mu_;
    std::condition_variable changed_;  // a connection ended, or the proxy stops
    std::size_t connections_ = 0;
    bool stopping_ = false;
    std::thread acceptor_;
};

}  // namespace velvideo
