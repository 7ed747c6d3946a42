#pragma once
// Multi-producer, multi-consumer channels between threads.
//
// `bounded<T>(n)` and `unbounded<T>()` give a connected (Sender, Receiver) pair. Both ends are
// copyable handles that count themselves; a copy is another end of the same channel. When the
// last sender goes, receivers drain what is queued and then see the channel closed. When the
// last receiver goes, queued values are dropped and every pending or later send fails, which
// also wakes a sender blocked on a full channel. `reset()` drops an end explicitly.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace util {

enum class RecvStatus { Ok, Empty, Timeout, Closed };

namespace detail {

// A wake-up shared by the channels a select waits on. Lock order: channel, then waker.
struct Waker {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
    void fire() {
        std::lock_guard<std::mutex> lock(mu);
        fired = true;
        cv.notify_all();
    }
};

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity) : cap(capacity) {}
    std::mutex mu;
    std::condition_variable not_empty;
    std::condition_variable not_full;
    std::deque<T> items;
    std::size_t cap;  // 0: unbounded
    std::size_t senders = 1;
    std::size_t receivers = 1;
    std::vector<Waker*> wakers;

    void wake_selectors() {  // under mu
        for (Waker* w : wakers) w->fire();
    }
    bool full() const { return cap != 0 && items.size() >= cap; }
};

// What both ends share: a copy is another end of the channel, a move hands this end over, and
// the drop of a side's last end is told to the channel by `Side::detach`.
template <class T, class Side>
class ChannelEnd {
public:
    ChannelEnd() = default;
    ChannelEnd(const ChannelEnd& other) : s_(other.s_) { attach(); }
    ChannelEnd(ChannelEnd&& other) noexcept : s_(std::move(other.s_)) {}
    ChannelEnd& operator=(const ChannelEnd& other) {
        if (this != &other) {
            reset();
            s_ = other.s_;
            attach();
        }
        return *this;
    }
    ChannelEnd& operator=(ChannelEnd&& other) noexcept {
        if (this != &other) {
            reset();
            s_ = std::move(other.s_);
        }
        return *this;
    }
    ~ChannelEnd() { reset(); }

    // Drops this end now.
    void reset() {
        if (!s_) return;
        Side::detach(*s_);
        s_.reset();
    }

    explicit operator bool() const { return s_ != nullptr; }

protected:
    explicit ChannelEnd(std::shared_ptr<ChannelState<T>> s) : s_(std::move(s)) {}
    void attach() {
        if (!s_) return;
        std::lock_guard<std::mutex> lock(s_->mu);
        ++Side::count(*s_);
    }
    std::shared_ptr<ChannelState<T>> s_;
};

template <class T>
struct SenderSide {
    static std::size_t& count(ChannelState<T>& s) { return s.senders; }
    // The last sender's drop closes the channel for its receivers.
    static void detach(ChannelState<T>& s) {
        std::lock_guard<std::mutex> lock(s.mu);
        if (--s.senders == 0) {
            s.not_empty.notify_all();
            s.wake_selectors();
        }
    }
};

template <class T>
struct ReceiverSide {
    static std::size_t& count(ChannelState<T>& s) { return s.receivers; }
    // The last receiver's drop discards queued values and fails senders, blocked ones included.
    static void detach(ChannelState<T>& s) {
        std::deque<T> dropped;  // destroyed outside the lock
        std::lock_guard<std::mutex> lock(s.mu);
        if (--s.receivers == 0) {
            dropped.swap(s.items);
            s.not_full.notify_all();
        }
    }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender : public detail::ChannelEnd<T, detail::SenderSide<T>> {
    using End = detail::ChannelEnd<T, detail::SenderSide<T>>;
    using End::s_;

public:
    Sender() = default;

    // Blocks while a bounded channel is full. False (the value is dropped) when no receiver is
    // left, also when the last receiver goes while this call waits, and on an empty handle.
    bool send(T value) {
        if (!s_) return false;
        std::unique_lock<std::mutex> lock(s_->mu);
        s_->not_full.wait(lock, [&] { return s_->receivers == 0 || !s_->full(); });
        if (s_->receivers == 0) return false;
        s_->items.push_back(std::move(value));
        s_->not_empty.notify_one();
        s_->wake_selectors();
        return true;
    }

    // Never blocks: false (the value is dropped) when the channel is full or has no receiver.
    bool try_send(T value) {
        if (!s_) return false;
        std::lock_guard<std::mutex> lock(s_->mu);
        if (s_->receivers == 0 || s_->full()) return false;
        s_->items.push_back(std::move(value));
        s_->not_empty.notify_one();
        s_->wake_selectors();
        return true;
    }

    // True while at least one receiver exists.
    bool connected() const {
        if (!s_) return false;
        std::lock_guard<std::mutex> lock(s_->mu);
        return s_->receivers != 0;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : End(std::move(s)) {}
};

template <class T>
class Receiver : public detail::ChannelEnd<T, detail::ReceiverSide<T>> {
    using End = detail::ChannelEnd<T, detail::ReceiverSide<T>>;
    using End::s_;

public:
    Receiver() = default;

    // Waits for a value; nothing once every sender is gone and the queue is drained.
    std::optional<T> recv() {
        if (!s_) return std::nullopt;
        std::unique_lock<std::mutex> lock(s_->mu);
        s_->not_empty.wait(lock, [&] { return !s_->items.empty() || s_->senders == 0; });
        if (s_->items.empty()) return std::nullopt;
        return take(lock);
    }

    // Ok (value written to out), Empty, or Closed (no sender left and nothing queued).
    RecvStatus try_recv(T& out) {
        if (!s_) return RecvStatus::Closed;
        std::unique_lock<std::mutex> lock(s_->mu);
        if (!s_->items.empty()) {
            out = take(lock);
            return RecvStatus::Ok;
        }
        return s_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
    }

    // Ok, Timeout or Closed, waiting at most `timeout`.
    template <class Rep, class Period>
    RecvStatus recv_for(T& out, std::chrono::duration<Rep, Period> timeout) {
        if (!s_) return RecvStatus::Closed;
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::unique_lock<std::mutex> lock(s_->mu);
        bool ready = s_->not_empty.wait_until(lock, deadline, [&] { return !s_->items.empty() || s_->senders == 0; });
        if (!s_->items.empty()) {
            out = take(lock);
            return RecvStatus::Ok;
        }
        return ready ? RecvStatus::Closed : RecvStatus::Timeout;
    }

    // Ready means a value is queued or the channel is closed. An empty handle is never ready,
    // so a caller can reset a closed receiver and keep selecting over the others.
    bool ready() const {
        if (!s_) return false;
        std::lock_guard<std::mutex> lock(s_->mu);
        return !s_->items.empty() || s_->senders == 0;
    }

    // Used by select_for.
    void add_waker(detail::Waker* w) {
        if (!s_) return;
        std::lock_guard<std::mutex> lock(s_->mu);
        s_->wakers.push_back(w);
    }
    void remove_waker(detail::Waker* w) {
        if (!s_) return;
        std::lock_guard<std::mutex> lock(s_->mu);
        std::erase(s_->wakers, w);
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : End(std::move(s)) {}
    T take(std::unique_lock<std::mutex>&) {
        T value = std::move(s_->items.front());
        s_->items.pop_front();
        s_->not_full.notify_one();
        return value;
    }
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel holding at most `capacity` values (at least 1).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    return make_channel<T>(capacity == 0 ? 1 : capacity);
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    return make_channel<T>(0);
}

// Waits until one of the receivers is ready (a value queued or closed) and answers the index of
// the first ready one, or -1 when `timeout` passes first. Nothing is received.
template <class Rep, class Period, class... Rs>
int select_for(std::chrono::duration<Rep, Period> timeout, Rs&... receivers) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    detail::Waker waker;
    (receivers.add_waker(&waker), ...);
    auto first_ready = [&] {
        int index = 0;
        int found = -1;
        ((found < 0 && receivers.ready() ? found = index : 0, ++index), ...);
        return found;
    };
    int result = -1;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(waker.mu);
            waker.fired = false;
        }
        result = first_ready();
        if (result >= 0) break;
        std::unique_lock<std::mutex> lock(waker.mu);
        if (!waker.cv.wait_until(lock, deadline, [&] { return waker.fired; })) break;
    }
    (receivers.remove_waker(&waker), ...);
    return result;
}

}  // namespace util
