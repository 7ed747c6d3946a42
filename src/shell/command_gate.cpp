#include "shell/command_gate.hpp"

#include <exception>

namespace shell {

CommandGate::CommandGate(const GrantTable& grants, const app::Router& router) : grants_(grants), router_(router) {}

void CommandGate::add_plugin(const std::string& full_name, PluginCommand command) {
    plugins_[full_name] = std::move(command);
}

void CommandGate::call(const std::string& name, json args, const Caller& caller, app::CallSite site,
                       app::Responder respond) const {
    if (!name.starts_with("plugin:")) {
        if (!router_.dispatch(name, std::move(args), std::move(site), respond))
            respond(std::unexpected(app::not_found(name)));
        return;
    }
    const CommandGrant* grant = grants_.allowed(name, caller.window_label, caller.own_origin);
    if (!grant) {
        respond(std::unexpected(not_allowed(name)));
        return;
    }
    auto it = plugins_.find(name);
    if (it == plugins_.end()) {
        respond(std::unexpected(app::not_found(name)));
        return;
    }
    PluginCall call{name, std::move(args), std::move(site), grant->scope ? grants_.scope(*grant->scope) : nullptr,
                    respond};
    try {
        it->second(call);
    } catch (const std::exception& e) {
        respond(std::unexpected(std::string(e.what())));
    }
}

}  // namespace shell
