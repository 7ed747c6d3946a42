/*
 * Carries messages from any thread to the page in batches. A channel sends through push, which
 * queues the message and posts one drain if none is pending; drain hands the queue over as a
 * single JSON array. The generation number ties a channel to the page it was opened for, so its
 * messages are refused once new_page has run.
 */
#include "shell/page_queue.hpp"

namespace shell {

namespace {

class QueuedChannel : public app::Channel {
public:
    QueuedChannel(std::weak_ptr<PageQueue> queue, std::uint64_t generation, std::uint64_t id)
        : queue_(std::move(queue)), generation_(generation), id_(id) {}
    void send(const json& message) override {
        // A channel can outlive the queue; its messages are then dropped.
        if (auto q = queue_.lock()) q->push(generation_, id_, message);
    }

private:
    std::weak_ptr<PageQueue> queue_;
    std::uint64_t generation_;
    std::uint64_t id_;
};

}  // namespace

PageQueue::PageQueue(Post post, Deliver deliver) : post_(std::move(post)), deliver_(std::move(deliver)) {}

void PageQueue::push(std::uint64_t generation, std::uint64_t channel, json message) {
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (generation != generation_) return;
        items_.push_back({generation, channel, std::move(message)});
        // Three pushes before the drain runs cause one post and one batch of three.
        schedule = !scheduled_;
        scheduled_ = true;
    }
    if (schedule) {
        std::weak_ptr<PageQueue> self = weak_from_this();
        // Posted after the lock is released: a post that runs the task at once would enter drain,
        // which takes the same non-recursive mutex.
        post_([self] {
            if (auto q = self.lock()) q->drain();
        });
    }
}

std::uint64_t PageQueue::generation() const {
    std::lock_guard<std::mutex> lock(mu_);
    return generation_;
}

std::uint64_t PageQueue::new_page() {
    std::lock_guard<std::mutex> lock(mu_);
    // scheduled_ stays as it is, because a drain already posted will still run and reset it.
    items_.clear();
    return ++generation_;
}

app::ChannelPtr PageQueue::channel(std::uint64_t channel_id) {
    // weak_from_this needs a queue owned by a shared_ptr; otherwise the channel would hold nothing
    // and drop every message.
    return std::make_shared<QueuedChannel>(weak_from_this(), generation(), channel_id);
}

void PageQueue::drain() {
    std::vector<Item> items;
    std::uint64_t current;
    {
        std::lock_guard<std::mutex> lock(mu_);
        items.swap(items_);
        scheduled_ = false;
        current = generation_;
    }
    json batch = json::array();
    for (auto& it : items)
        if (it.generation == current) batch.push_back(json::array({it.channel, std::move(it.message)}));
    // Delivered outside the lock with scheduled_ already reset, so a push made during delivery
    // posts a new drain.
    if (!batch.empty()) deliver_(batch);
}

std::optional<std::uint64_t> channel_id(const json& reference) {
    if (!reference.is_object()) return std::nullopt;
    auto it = reference.find("__velmoraChannel");
    // An id of 7 is accepted; -1, 7.5 and "7" are not.
    if (it == reference.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0) return std::nullopt;
    return it->get<std::uint64_t>();
}

}  // namespace shell
