#pragma once
// The command router: a command name and a JSON argument object in, exactly one answer out
// (a JSON value or an error text). It knows nothing of the transport.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "app/app_handle.hpp"
#include "app/json.hpp"

namespace app {

using Answer = std::expected<json, std::string>;
// Takes exactly one answer; may be called from any thread.
using Responder = std::function<void(Answer)>;

// A per-call streaming channel to the page: send() is thread-safe, keeps order and never blocks.
class Channel {
public:
    virtual ~Channel() = default;
    virtual void send(const json& message) = 0;
};
using ChannelPtr = std::shared_ptr<Channel>;

// What the transport knows about a call.
struct CallSite {
    std::shared_ptr<Window> window;  // null when the caller is not a window's own web view
    // Turns the page's channel reference into a sender; null or a null result: no channel.
    std::function<ChannelPtr(const json& reference)> open_channel;
};

// Shared state keyed by type ("managed" state).
class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> value) {
        values_[std::type_index(typeid(T))] = std::move(value);
    }
    template <class T>
    T* get() const {
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// A decoding failure; its text is the call's rejection.
struct ArgError {
    std::string text;
};

std::string not_found(const std::string& name);  // "Command {} not found"
std::string invalid_args(const std::string& key, const std::string& command, const std::string& reason);
std::string missing_key(const std::string& command, const std::string& key);
std::string state_not_managed(const std::string& field, const std::string& command);
inline constexpr const char* NOT_A_WINDOW = "current webview is not a WebviewWindow";

// Argument access for one call. Every accessor throws ArgError on failure; decode into named
// locals one statement at a time so that the first failing key in table order is reported.
class Args {
public:
    Args(std::string command, const json& payload, const AppHandle& app, const StateRegistry& states, CallSite site,
         Responder responder);

    const std::string& command() const { return command_; }

    std::string text(const std::string& key);
    std::optional<std::string> opt_text(const std::string& key);
    double number(const std::string& key);
    std::optional<double> opt_number(const std::string& key);
    std::int64_t integer(const std::string& key);
    std::uint64_t unsigned64(const std::string& key);
    bool boolean(const std::string& key);
    std::optional<std::vector<std::size_t>> opt_indices(const std::string& key);
    json any(const std::string& key);  // any JSON value (null when absent)
    ChannelPtr channel(const std::string& key);

    // A record decoded by its own decoder (value -> record or reason).
    template <class T, class Decode>
    T record(const std::string& key, Decode&& decode) {
        const json& v = required(key);
        std::expected<T, std::string> r = decode(v);
        if (!r) fail(key, r.error());
        return std::move(*r);
    }

    // Injected parameters.
    template <class T>
    T& state(const std::string& field = "state") {
        T* value = states_.get<T>();
        if (!value) throw ArgError{state_not_managed(field, command_)};
        return *value;
    }
    const AppHandle& app() const { return app_; }
    Window& window();

    // For bodies that answer later (after blocking work): takes the responder; whatever the
    // body returns is then ignored.
    Responder defer();
    bool deferred() const { return deferred_; }

    [[noreturn]] void fail(const std::string& key, const std::string& reason) const;

private:
    const json* find(const std::string& key) const;  // null when absent
    const json& required(const std::string& key);
    std::string type_error(const json& v, const char* expected) const;

    std::string command_;
    const json& payload_;
    const AppHandle& app_;
    const StateRegistry& states_;
    CallSite site_;
    Responder responder_;
    bool deferred_ = false;
};

enum class Runs { Main, Task };
using Body = std::function<Answer(Args&)>;

struct Command {
    std::string name;
    Runs runs;
    Body body;
};

class Router {
public:
    Router(std::shared_ptr<const AppHandle> app, std::shared_ptr<StateRegistry> states);

    void add(Command command);
    // True when the name is a command of the table and the call has been taken (answered now,
    // or later from a task). False otherwise: the transport answers not_found(name).
    bool dispatch(const std::string& name, json args, CallSite site, Responder respond) const;

    std::vector<std::pair<std::string, Runs>> commands() const;
    const AppHandle& app() const { return *app_; }
    StateRegistry& states() const { return *states_; }

private:
    void run(const Command& command, const json& args, CallSite site, Responder respond) const;

    std::shared_ptr<const AppHandle> app_;
    std::shared_ptr<StateRegistry> states_;
    std::unordered_map<std::string, Command> commands_;
    std::vector<std::string> order_;
};

}  // namespace app
