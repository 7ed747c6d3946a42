#pragma once
// Where every call from the page goes: "plugin:{name}|{command}" names to the plug-ins under
// the grant table, every other name to the command router.
#include <functional>
#include <map>
#include <string>

#include "app/router.hpp"
#include "shell/grants.hpp"

namespace shell {

struct Caller {
    std::string window_label;  // "main"
    bool own_origin = false;   // the page comes from the application's own assets
};

struct PluginCall {
    std::string command;
    json args;
    app::CallSite site;
    const Scope* scope = nullptr;  // the grant's scope, when it has one
    app::Responder respond;        // exactly one answer, now or later
};
using PluginCommand = std::function<void(PluginCall&)>;

class CommandGate {
public:
    CommandGate(const GrantTable& grants, const app::Router& router);

    void add_plugin(const std::string& full_name, PluginCommand command);
    void call(const std::string& name, json args, const Caller& caller, app::CallSite site,
              app::Responder respond) const;

private:
    const GrantTable& grants_;
    const app::Router& router_;
    std::map<std::string, PluginCommand> plugins_;
};

}  // namespace shell
