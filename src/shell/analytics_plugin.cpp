// The analytics client's commands: track_event {name, props} queues an event (nothing when
// analytics is not available), clear_queue drops what waits (consent withdrawn).
#include "shell/shell_state.hpp"

namespace shell {

// Reads shell.config and registers on shell.gate, so both must be set up beforehand. The handlers
// hold a plain pointer to the shell, which must outlive them.
void add_analytics_commands(ShellState& shell) {
    analytics::ClientSettings settings;
    settings.endpoint = shell.config.analytics.endpoint;
    settings.app_key = shell.config.analytics.app_key;
    std::string engine = std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                         "." + std::to_string(webkit_get_micro_version());
    // Made before the commands are registered, because the handlers dereference it without a null
    // check.
    shell.analytics = std::make_shared<analytics::Client>(std::move(settings),
                                                          analytics::system_props(shell.config.version.text, engine));

    CommandGate& g = *shell.gate;
    ShellState* s = &shell;
    g.add_plugin("plugin:aptabase|track_event", [s](PluginCall& c) {
        std::string name =
            c.args.contains("name") && c.args["name"].is_string() ? c.args["name"].get<std::string>() : "";
        // A missing or non-string name arrives here as "" and missing props as null, so
        // checked_props alone decides on refusal.
        auto props = analytics::checked_props(name, c.args.contains("props") ? c.args["props"] : json(nullptr));
        // A refusal answers with the error and returns, so nothing is queued and the call gets one
        // response.
        if (!props) return c.respond(std::unexpected(props.error()));
        s->analytics->track(name, *props);
        c.respond(json(nullptr));
    });
    g.add_plugin("plugin:aptabase|clear_queue", [s](PluginCall& c) {
        s->analytics->clear();
        c.respond(json(nullptr));
    });
}

}  // namespace shell
