#pragma once
// Application events: the page's listeners (each a channel of the page) and the broadcast that
// native code calls from any thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/router.hpp"

namespace shell {

class EventBus : public app::EventSink {
public:
    // Adds a listener; answers its id.
    std::uint64_t listen(const std::string& event, app::ChannelPtr handler);
    void unlisten(const std::string& event, std::uint64_t id);
    void clear();  // the page has gone

    // Sends {event, id, payload} to every listener of the event, in the order of the calls.
    void emit(const std::string& event, const json& payload) override;

private:
    struct Listener {
        std::uint64_t id;
        std::string event;
        app::ChannelPtr handler;
    };
    std::mutex mu_;
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

}  // namespace shell
