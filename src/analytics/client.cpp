/*
 * Queues events in memory and posts them as JSON batches from one background thread. track appends
 * an event and starts the thread on first use; run waits for a full batch, a flush request or the
 * interval, sends with the lock released and puts a failed batch back. wake_ signals the thread,
 * while progress_ reports results back to flush. The queue, counters and flags are guarded by mu_.
 * Destruction stops the thread without sending what is still queued.
 */
#include "analytics/client.hpp"

#include <ctime>

#include "util/log.hpp"
#include "util/thread_name.hpp"
#include "util/uuid.hpp"

namespace analytics {

namespace {

using Clock = std::chrono::steady_clock;

// "2024-05-01T12:34:56.789Z"
std::string utc_now() {
    auto now = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Whole seconds go through strftime and the rest is appended: 1714567890123 ms splits into
    // 1714567890 s and ".123Z".
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[32];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

// The scheme alone is 8 characters long, so a longer text must have something after it.
bool usable_endpoint(const std::string& endpoint) { return endpoint.starts_with("https://") && endpoint.size() > 8; }

}  // namespace

net::HttpsOptions ClientSettings::http_options() {
    net::HttpsOptions o;
    o.connect_timeout = std::chrono::seconds(10);
    o.total_timeout = std::chrono::seconds(30);
    o.max_bytes = 64 * 1024;
    return o;
}

// Null properties pass as null, and send then leaves out the "props" field. Values inside the
// object must be flat: a nested object, an array or a null is refused.
std::expected<json, std::string> checked_props(const std::string& name, const json& props) {
    if (name.empty() || name.size() > 100)
        return std::unexpected(std::string("the event name must have 1 to 100 characters"));
    if (props.is_null()) return json(nullptr);
    if (!props.is_object()) return std::unexpected(std::string("the event properties must be an object"));
    for (const auto& [key, value] : props.items())
        if (!(value.is_string() || value.is_number() || value.is_boolean()))
            return std::unexpected("the event property " + key + " must be a text, a number or a boolean");
    return props;
}

Client::Client(ClientSettings settings, SystemProps props)
    : settings_(std::move(settings)),
      props_(std::move(props)),
      session_id_(util::random_uuid()),
      available_(usable_endpoint(settings_.endpoint) && !settings_.app_key.empty()) {}

Client::~Client() {
    {
        // Setting the flag under the mutex keeps the thread from missing it between testing its
        // condition and going to sleep. The join happens after unlocking because run needs the
        // mutex to return; a post in progress is waited for.
        std::lock_guard lock(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Client::track(const std::string& name, const json& props) {
    if (!available_) return;
    std::unique_lock lock(mu_);
    if (stop_) return;
    // Appended first and trimmed at the front, so overflow drops the oldest event: with a capacity
    // of 3, a, b, c, d leaves b, c, d.
    queue_.push_back(Event{utc_now(), name, props});
    while (queue_.size() > settings_.queue_capacity) queue_.pop_front();
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    if (queue_.size() >= settings_.batch_threshold) wake_.notify_all();
}

void Client::clear() {
    std::lock_guard lock(mu_);
    queue_.clear();
    // Tells run that a batch now being sent belongs to the cleared past and must not be queued
    // again if it fails.
    generation_++;
    progress_.notify_all();
}

std::size_t Client::queued() const {
    std::lock_guard lock(mu_);
    return queue_.size();
}

// Returns whether everything was dealt with in time. The wait also ends at the first new failure,
// so the caller does not sit through the backoff.
bool Client::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    if (idle() || !thread_.joinable()) return idle();
    std::uint64_t failures = failures_;
    flush_requested_ = true;
    // While this is above zero, run keeps requesting further batches until the queue is empty.
    flush_waiters_++;
    wake_.notify_all();
    progress_.wait_for(lock, timeout, [&] { return idle() || failures_ != failures || stop_; });
    flush_waiters_--;
    return idle();
}

// Called without the lock, so it works on its own batch and leaves the queue and counters alone.
Client::Outcome Client::send(const std::deque<Event>& batch) const {
    json events = json::array();
    json system = to_json(props_);
    for (const auto& e : batch) {
        json one = {
            {"timestamp", e.timestamp}, {"sessionId", session_id_}, {"eventName", e.name}, {"systemProps", system}};
        if (!e.props.is_null()) one["props"] = e.props;
        events.push_back(std::move(one));
    }
    auto status = net::post(settings_.endpoint, {{"App-Key", settings_.app_key}, {"Content-Type", "application/json"}},
                            app::dump_json(events), settings_.http);
    if (!status) {
        util::log::warn("analytics", "[analytics] batch not sent: " + status.error());
        return Outcome::Failed;
    }
    if (*status >= 200 && *status < 300) return Outcome::Sent;
    util::log::warn("analytics", "[analytics] batch answered HTTP " + std::to_string(*status));
    // A 4xx answer such as 404 is final and the batch is dropped; others outside 2xx, such as 503,
    // are retried.
    return *status >= 400 && *status < 500 ? Outcome::Refused : Outcome::Failed;
}

void Client::run() {
    util::set_thread_name("analytics");
    std::unique_lock lock(mu_);
    std::chrono::milliseconds backoff{0};
    auto next = Clock::now() + settings_.flush_interval;
    for (;;) {
        // A full queue does not count during a backoff. Otherwise a failed batch put back in the
        // queue could trigger the next attempt at once.
        auto full = [&] { return backoff.count() == 0 && queue_.size() >= settings_.batch_threshold; };
        wake_.wait_until(lock, next, [&] { return stop_ || flush_requested_ || full(); });
        if (stop_) return;
        if (!flush_requested_ && !full() && Clock::now() < next) continue;
        // Cleared before sending, so a flush requested during the post starts another round.
        flush_requested_ = false;
        if (queue_.empty()) {
            next = Clock::now() + settings_.flush_interval;
            progress_.notify_all();
            continue;
        }
        std::size_t n = std::min(queue_.size(), settings_.max_batch);
        std::deque<Event> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        std::uint64_t generation = generation_;
        // The batch has left queue_ but is not settled yet; this flag records that while the lock
        // is released.
        in_flight_ = true;
        lock.unlock();
        Outcome outcome = send(batch);
        lock.lock();
        in_flight_ = false;
        if (outcome == Outcome::Failed) {
            failures_++;
            if (generation == generation_) {
                // Goes back to the front to keep the events in order. If newer ones have filled
                // the queue meanwhile, the trim removes the oldest first.
                queue_.insert(queue_.begin(), batch.begin(), batch.end());
                while (queue_.size() > settings_.queue_capacity) queue_.pop_front();
            }
            // Doubles up to the cap: a first backoff of 5 s and a maximum of 60 s would give 5,
            // 10, 20, 40, 60. A flush request still gets through earlier.
            backoff = backoff.count() == 0 ? settings_.first_backoff : std::min(backoff * 2, settings_.max_backoff);
            next = Clock::now() + backoff;
        } else {
            backoff = std::chrono::milliseconds(0);
            next = Clock::now() + settings_.flush_interval;
            // Whoever waits for a flush wants the rest too.
            if (flush_waiters_ > 0 && !queue_.empty()) flush_requested_ = true;
        }
        progress_.notify_all();
    }
}

}  // namespace analytics
