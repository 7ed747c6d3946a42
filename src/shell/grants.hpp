#pragma once
// The grant table of the shell's plug-in commands: which "plugin:{name}|{command}" a window of
// the application's own origin may call, and the scopes that some grants carry.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct CommandGrant {
    std::string command;               // "plugin:window|start_dragging"
    std::vector<std::string> windows;  // glob patterns over the calling window's label
    std::optional<int> scope;          // an entry of the scope table
};

struct ScopeEntry {
    std::string url;  // glob pattern over the whole URL
};

struct Scope {
    std::vector<ScopeEntry> allow;
    std::vector<ScopeEntry> deny;
};

// "Command {} not allowed by ACL"
std::string not_allowed(const std::string& command);

// '*' matches any run of characters ("/" included), '?' any one character.
bool glob_match(std::string_view pattern, std::string_view text);

class GrantTable {
public:
    GrantTable() = default;
    GrantTable(std::vector<CommandGrant> grants, std::map<int, Scope> scopes);

    // The grant that allows the call, or null: the name must be granted to a window pattern
    // that matches the label, and only pages of the application's own origin get any grant.
    const CommandGrant* allowed(const std::string& command, const std::string& window_label, bool own_origin) const;
    const Scope* scope(int number) const;
    const std::vector<CommandGrant>& grants() const { return grants_; }

private:
    std::vector<CommandGrant> grants_;
    std::map<int, Scope> scopes_;
};

// The application's table: the granted commands of the main window, and scope 1 for the
// opener (https URLs of the product's website).
GrantTable application_grants(const std::string& website_host);

// The opener's scope rule: the whole URL must match an allow entry and no deny entry, and no
// program may be named. The error is "Not allowed to open url {url}{suffix}".
std::expected<void, std::string> check_open_url(const Scope* scope, const std::string& url,
                                                const std::optional<std::string>& with);

}  // namespace shell
