#pragma once
// Messages for the page (channel messages and application events), queued in send order from
// any thread and delivered in batches on the main thread. Each page load starts a new
// generation; what was queued for an earlier page is dropped.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/json.hpp"
#include "app/router.hpp"

namespace shell {

class PageQueue : public std::enable_shared_from_this<PageQueue> {
public:
    // post runs a task on the main thread; deliver hands one batch, a JSON array of
    // [channel id, message] pairs, to the page (main thread).
    using Post = std::function<void(std::function<void()>)>;
    using Deliver = std::function<void(const json& batch)>;
    PageQueue(Post post, Deliver deliver);

    void push(std::uint64_t generation, std::uint64_t channel, json message);  // any thread
    std::uint64_t generation() const;
    std::uint64_t new_page();  // main thread: a new document has been committed

    // A sender for a channel of the current page.
    app::ChannelPtr channel(std::uint64_t channel_id);

private:
    struct Item {
        std::uint64_t generation;
        std::uint64_t channel;
        json message;
    };
    void drain();

    Post post_;
    Deliver deliver_;
    mutable std::mutex mu_;
    std::vector<Item> items_;
    bool scheduled_ = false;
    std::uint64_t generation_ = 1;
};

// The page's channel reference: {"__velmoraChannel": id}. nullopt for anything else.
std::optional<std::uint64_t> channel_id(const json& reference);

}  // namespace shell
