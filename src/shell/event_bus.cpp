/*
 * Keeps the page's listeners in one list under a mutex and sends an event to those registered for
 * its name. Ids count up from 1 and start no new count after a clear.
 */
#include "shell/event_bus.hpp"

#include <algorithm>

namespace shell {

std::uint64_t EventBus::listen(const std::string& event, app::ChannelPtr handler) {
    std::lock_guard<std::mutex> lock(mu_);
    std::uint64_t id = next_id_++;
    listeners_.push_back({id, event, std::move(handler)});
    return id;
}

void EventBus::unlisten(const std::string& event, std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventBus::clear() {
    std::lock_guard<std::mutex> lock(mu_);
    listeners_.clear();
}

void EventBus::emit(const std::string& event, const json& payload) {
    // Sending under the lock keeps the order of concurrent broadcasts the same for every listener.
    std::lock_guard<std::mutex> lock(mu_);
    // The mutex is not recursive, so a handler's send must not call back into this bus.
    for (const auto& l : listeners_)
        if (l.event == event) l.handler->send(json{{"event", event}, {"id", l.id}, {"payload", payload}});
}

}  // namespace shell
