// The updater's commands: check (null, or the offered update with its rid), download and
// install of that update (by rid), and both in one. Each runs on the blocking pool.
#include <exception>

#include "shell/shell_state.hpp"

namespace shell {

namespace {

using Step = std::function<app::Answer()>;

// Runs the step on the blocking pool and answers with its result. The responder is copied out of
// the call, because the call is only borrowed and the work may start after the command has
// returned. An exception from the step becomes an error answer, so the page still hears back.
void in_background(ShellState& shell, PluginCall& c, Step step) {
    shell.runtime->spawn_blocking([respond = c.respond, step = std::move(step)] {
        try {
            respond(step());
        } catch (const std::exception& e) {
            respond(std::unexpected(std::string(e.what())));
        }
    });
}

// Success carries no value and becomes a JSON null; an error text passes through unchanged.
app::Answer done(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(r.error());
    return nullptr;
}

// Accepts a non-negative integer only: {"rid": 3} gives 3, while {"rid": -1}, {"rid": "3"} and a
// missing rid give the error.
std::expected<std::uint64_t, std::string> rid_of(const json& args) {
    if (args.is_object() && args.contains("rid") && args["rid"].is_number_unsigned())
        return args["rid"].get<std::uint64_t>();
    return std::unexpected(std::string("the update's rid is missing"));
}

json to_json(const updater::UpdateInfo& u) {
    return {{"rid", u.id},
            {"currentVersion", u.current_version},
            {"version", u.version},
            {"date", u.date},
            {"body", u.body}};
}

}  // namespace

void add_updater_commands(ShellState& shell) {
    updater::UpdaterSettings settings;
    settings.endpoints = shell.config.updater.endpoints;
    settings.pubkey = shell.config.updater.pubkey;
    settings.current_version = shell.config.version.text;
    // An executable at /opt/demo/app gives the folder /opt/demo and the file name app.
    settings.app = {shell.executable.parent_path(), shell.executable.filename().string(), shell.config.identifier};
    settings.download_dir = shell.handle->paths.cache_dir / "updates";
    shell.updater = std::make_shared<updater::Updater>(std::move(settings));

    CommandGate& g = *shell.gate;
    ShellState* s = &shell;
    // A failed check answers with its error, which keeps it distinct from the null that means no
    // update.
    g.add_plugin("plugin:updater|check", [s](PluginCall& c) {
        in_background(*s, c, [u = s->updater]() -> app::Answer {
            auto found = u->check();
            if (!found) return std::unexpected(found.error());
            return *found ? to_json(**found) : json(nullptr);
        });
    });
    // Wraps an updater action as a command. The rid is examined before any work is queued, so a
    // bad one is answered at once.
    auto by_rid = [s](auto act) {
        return [s, act](PluginCall& c) {
            auto rid = rid_of(c.args);
            if (!rid) return c.respond(std::unexpected(rid.error()));
            in_background(*s, c, [u = s->updater, id = *rid, act] { return done(act(*u, id)); });
        };
    };
    g.add_plugin("plugin:updater|download",
                 by_rid([](updater::Updater& u, std::uint64_t id) { return u.download(id); }));
    g.add_plugin("plugin:updater|install", by_rid([](updater::Updater& u, std::uint64_t id) { return u.install(id); }));
    g.add_plugin("plugin:updater|download_and_install", by_rid([](updater::Updater& u, std::uint64_t id) {
                     // A failed download is itself the answer, and install is not tried.
                     auto got = u.download(id);
                     return got ? u.install(id) : got;
                 }));
}

}  // namespace shell
