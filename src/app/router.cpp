/*
 * Looks up a command by name, runs its body with typed access to the JSON arguments, and passes
 * the result to the call's responder. Args accessors report bad input by throwing ArgError, which
 * Router::run turns into the error answer together with any other exception. Main commands run
 * inside dispatch on the caller's thread, the others in a task of the runtime. A body that needs
 * longer takes the responder with defer() and answers by itself.
 */
#include "app/router.hpp"

#include <limits>

namespace app {

std::string not_found(const std::string& name) { return "Command " + name + " not found"; }

std::string invalid_args(const std::string& key, const std::string& command, const std::string& reason) {
    return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

std::string missing_key(const std::string& command, const std::string& key) {
    return "command " + command + " missing required key " + key;
}

std::string state_not_managed(const std::string& field, const std::string& command) {
    return "state not managed for field `" + field + "` on command `" + command +
           "`. You must call `.manage()` before using this command";
}

// ---- Args ----

Args::Args(std::string command, const json& payload, const AppHandle& app, const StateRegistry& states, CallSite site,
           Responder responder)
    : command_(std::move(command)),
      payload_(payload),
      app_(app),
      states_(states),
      site_(std::move(site)),
      responder_(std::move(responder)) {}

void Args::fail(const std::string& key, const std::string& reason) const {
    throw ArgError{invalid_args(key, command_, reason)};
}

// The pointer leads into the caller's payload and lives no longer than it. A key present with the
// value null is found, so text() rejects it as a wrong type while opt_text() treats it like an
// absent key. A payload that is not an object behaves as one without keys.
const json* Args::find(const std::string& key) const {
    if (!payload_.is_object()) return nullptr;
    auto it = payload_.find(key);
    return it == payload_.end() ? nullptr : &*it;
}

// The reason is wrapped by fail(), so the command is named twice: "invalid args `id` for command
// `open`: command open missing required key id".
const json& Args::required(const std::string& key) {
    const json* v = find(key);
    if (!v) fail(key, missing_key(command_, key));
    return *v;
}

std::string Args::type_error(const json& v, const char* expected) const {
    return "invalid type: " + describe_json(v) + ", expected " + expected;
}

std::string Args::text(const std::string& key) {
    const json& v = required(key);
    if (!v.is_string()) fail(key, type_error(v, "a string"));
    return v.get<std::string>();
}

std::optional<std::string> Args::opt_text(const std::string& key) {
    const json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) fail(key, type_error(*v, "a string"));
    return v->get<std::string>();
}

double Args::number(const std::string& key) {
    const json& v = required(key);
    if (!v.is_number()) fail(key, type_error(v, "f64"));
    return v.get<double>();
}

std::optional<double> Args::opt_number(const std::string& key) {
    const json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_number()) fail(key, type_error(*v, "f64"));
    return v->get<double>();
}

std::int64_t Args::integer(const std::string& key) {
    const json& v = required(key);
    // The JSON library keeps parsed non-negative integers as unsigned, and is_number_integer() is
    // true for them too, so this case comes first to check the range before the cast:
    // 9223372036854775807 passes, 9223372036854775808 is an invalid value.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "invalid value: " + describe_json(v) + ", expected i64");
        return static_cast<std::int64_t>(u);
    }
    // A number with a fraction part is refused even when whole: 5.0 is an invalid type, not 5.
    if (!v.is_number_integer()) fail(key, type_error(v, "i64"));
    return v.get<std::int64_t>();
}

std::uint64_t Args::unsigned64(const std::string& key) {
    const json& v = required(key);
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {  // a signed integer: values built in code may be signed
        if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
        fail(key, "invalid value: " + describe_json(v) + ", expected u64");
    }
    // Reached by floating point numbers and non-numbers; -1 was already reported above as an
    // invalid value. fail() never returns, so no return statement is needed here.
    fail(key, type_error(v, "u64"));
}

bool Args::boolean(const std::string& key) {
    const json& v = required(key);
    if (!v.is_boolean()) fail(key, type_error(v, "a boolean"));
    return v.get<bool>();
}

// Absent or null gives no list, which differs from an empty array giving an empty list. The first
// bad element rejects the whole argument: [0, 2] is accepted, [0, -1] fails with an invalid value
// and [0, "2"] with an invalid type.
std::optional<std::vector<std::size_t>> Args::opt_indices(const std::string& key) {
    const json* v = find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_array()) fail(key, type_error(*v, "a sequence"));
    std::vector<std::size_t> out;
    out.reserve(v->size());
    for (const json& e : *v) {
        if (e.is_number_unsigned()) {
            out.push_back(static_cast<std::size_t>(e.get<std::uint64_t>()));
        } else if (e.is_number_integer() && e.get<std::int64_t>() >= 0) {
            out.push_back(static_cast<std::size_t>(e.get<std::int64_t>()));
        } else if (e.is_number_integer()) {
            fail(key, "invalid value: " + describe_json(e) + ", expected usize");
        } else {
            fail(key, type_error(e, "usize"));
        }
    }
    return out;
}

json Args::any(const std::string& key) {
    const json* v = find(key);
    return v ? *v : json(nullptr);
}

ChannelPtr Args::channel(const std::string& key) {
    const json& v = required(key);
    // Both a call site without an opener and an opener that returns null end in the same type
    // error.
    ChannelPtr ch = site_.open_channel ? site_.open_channel(v) : nullptr;
    if (!ch) fail(key, type_error(v, "a channel reference"));
    return ch;
}

Window& Args::window() {
    if (!site_.window) throw ArgError{NOT_A_WINDOW};
    return *site_.window;
}

// Hands out a copy of the responder. This Args object lives on the stack of Router::run, so a body
// that answers later must take its decoded values and the responder along, never a reference to
// the Args.
Responder Args::defer() {
    deferred_ = true;
    return responder_;
}

// ---- Router ----

Router::Router(std::shared_ptr<const AppHandle> app, std::shared_ptr<StateRegistry> states)
    : app_(std::move(app)), states_(std::move(states)) {}

// Adding a name again replaces the command but keeps its first place in the order. The table has
// no lock and running tasks hold references into it, so commands must be added before calls are
// dispatched.
void Router::add(Command command) {
    if (!commands_.contains(command.name)) order_.push_back(command.name);
    std::string name = command.name;
    commands_[name] = std::move(command);
}

std::vector<std::pair<std::string, Runs>> Router::commands() const {
    std::vector<std::pair<std::string, Runs>> out;
    for (const auto& name : order_) out.emplace_back(name, commands_.at(name).runs);
    return out;
}

void Router::run(const Command& command, const json& args, CallSite site, Responder respond) const {
    Args a(command.name, args, *app_, *states_, std::move(site), respond);
    Answer answer;
    try {
        answer = command.body(a);
    } catch (const ArgError& e) {
        answer = std::unexpected(e.text);
    } catch (const std::exception& e) {
        answer = std::unexpected(std::string(e.what()));
    } catch (...) {
        answer = std::unexpected(std::string("unknown failure"));
    }
    // Only a successful return is ignored after defer(). An error or exception is still answered
    // here, so a deferring body must not fail once its responder has been or will be used, or the
    // call gets two answers.
    if (a.deferred() && answer) return;  // the body answers later
    respond(std::move(answer));
}

bool Router::dispatch(const std::string& name, json args, CallSite site, Responder respond) const {
    auto it = commands_.find(name);
    // The responder has not been called here; the caller still owes the answer.
    if (it == commands_.end()) return false;
    const Command& command = it->second;
    if (command.runs == Runs::Main) {
        run(command, args, std::move(site), std::move(respond));
        return true;
    }
    try {
        // The task owns the arguments, which Args only refers to. It also uses this router and the
        // table entry, so the router must outlive its tasks. The responder is copied, not moved,
        // so that the handler below can still use it.
        app_->runtime->spawn([this, &command, args = std::move(args), site = std::move(site), respond]() mutable {
            run(command, args, std::move(site), respond);
        });
    } catch (const std::exception& e) {  // no task could be started: the call is answered here
        respond(std::unexpected(std::string(e.what())));
    }
    return true;
}

}  // namespace app
