#pragma once
// The usage-analytics client: events wait in a bounded queue (the oldest dropped when full) and
// a thread of its own posts them in batches to the service's event API, every flush interval,
// as soon as enough are waiting, and on request. A refused batch (4xx) is dropped; one that
// failed otherwise is retried with growing pauses. Without an endpoint or an app key nothing is
// queued and no thread runs.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "analytics/system_props.hpp"
#include "app/json.hpp"
#include "net/https.hpp"

namespace analytics {

struct ClientSettings {
    std::string endpoint;  // the event API's https address
    std::string app_key;   // sent in the App-Key header, never logged
    net::HttpsOptions http = http_options();
    std::chrono::milliseconds flush_interval{60000};
    std::size_t batch_threshold = 20;  // a batch goes at once when this many wait
    std::size_t max_batch = 25;        // events per request
    std::size_t queue_capacity = 500;
    std::chrono::milliseconds first_backoff{5000};
    std::chrono::milliseconds max_backoff{300000};

    static net::HttpsOptions http_options();  // 10 s to connect, 30 s in all
};

// Event names and property values the client accepts: a name of 1 to 100 characters; props an
// object (or null) whose values are texts, numbers or booleans. Anything else is an error.
std::expected<json, std::string> checked_props(const std::string& name, const json& props);

class Client {
public:
    Client(ClientSettings settings, SystemProps props);
    ~Client();  // stops the thread; what still waits is dropped
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool available() const { return available_; }
    // Queues an event stamped now (nothing when not available).
    void track(const std::string& name, const json& props);
    // Drops every waiting event; a batch being sent is not retried after a failure.
    void clear();
    // Sends what waits now; true when nothing is left waiting within the time.
    bool flush(std::chrono::milliseconds timeout);
    std::size_t queued() const;
    const std::string& session_id() const { return session_id_; }

private:
    struct Event {
        std::string timestamp;
        std::string name;
        json props;
    };
    enum class Outcome { Sent, Refused, Failed };

    void run();
    Outcome send(const std::deque<Event>& batch) const;
    bool idle() const { return queue_.empty() && !in_flight_; }

    const ClientSettings settings_;
    const SystemProps props_;
    const std::string session_id_;
    const bool available_;

    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable progress_;
    std::deque<Event> queue_;
    bool in_flight_ = false;
    bool flush_requested_ = false;
    std::size_t flush_waiters_ = 0;
    std::uint64_t generation_ = 0;  // changes with clear()
    std::uint64_t failures_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace analytics
