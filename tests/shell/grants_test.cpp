/*
 * Checks which commands a page may call and with what limits. A grant is looked up by command,
 * window and page origin, and may name a scope that narrows the arguments, as for opening URLs.
 * The gate applies these grants to plug-in commands and hands the other commands to the router, so
 * the later tests rely on the rules checked by the earlier ones.
 */
#include <gtest/gtest.h>

#include "shell/command_gate.hpp"
#include "shell/grants.hpp"
#include "support/fake_app.hpp"

using namespace shell;

TEST(Grants, AllowOnlyGrantedPluginCommandsOfTheMainWindowOnOwnPages) {
    // The argument is the host of the product site, which the opener scope is built from.
    GrantTable t = application_grants("velmora.app");
    struct Case {
        const char* command;
        const char* window;
        bool own_origin;
        bool allowed;
    } cases[] = {
        {"plugin:app|version", "main", true, true},
        {"plugin:event|listen", "main", true, true},
        {"plugin:window|start_dragging", "main", true, true},
        {"plugin:window|internal_toggle_maximize", "main", true, true},
        {"plugin:window|is_maximized", "main", true, true},
        {"plugin:dialog|open", "main", true, true},
        {"plugin:process|restart", "main", true, true},
        {"plugin:opener|open_url", "main", true, true},
        {"plugin:updater|check", "main", true, true},
        {"plugin:updater|download", "main", true, true},
        {"plugin:updater|install", "main", true, true},
        {"plugin:updater|download_and_install", "main", true, true},
        {"plugin:aptabase|track_event", "main", true, true},
        {"plugin:aptabase|clear_queue", "main", true, true},
        {"plugin:updater|check", "other", true, false},
        {"plugin:process|exit", "main", true, false},
        {"plugin:notification|notify", "main", true, false},
        {"plugin:notification|is_permission_granted", "main", true, false},
        {"plugin:window|minimize", "main", true, false},
        {"plugin:window|close", "main", true, false},
        {"plugin:webview|print", "main", true, false},
        {"plugin:opener|reveal_item_in_dir", "main", true, false},
        {"plugin:aptabase|track_error", "main", true, false},
        {"plugin:app|exit", "main", true, false},
        {"plugin:app|version", "other", true, false},
        {"plugin:app|version", "main", false, false},
        {"plugin:app|versio", "main", true, false},
        {"plugin:app|version ", "main", true, false},
    };
    // The result is a pointer to the grant, or null when the call is refused. The command must
    // match in full: both a missing last letter and a trailing blank are refused.
    for (const auto& c : cases)
        EXPECT_EQ(t.allowed(c.command, c.window, c.own_origin) != nullptr, c.allowed) << c.command << " " << c.window;
    // The grant carries only the number of its scope; the table turns that number into the scope
    // itself, as the next test does with scope(1).
    EXPECT_EQ(t.allowed("plugin:opener|open_url", "main", true)->scope, 1);
    EXPECT_FALSE(t.allowed("plugin:app|version", "main", true)->scope);
}

TEST(Grants, OpenerScopeAdmitsOnlyHttpsUrlsOfTheProductSite) {
    GrantTable t = application_grants("velmora.app");
    const Scope* scope = t.scope(1);
    ASSERT_NE(scope, nullptr);
    struct Case {
        const char* url;
        const char* with;
        const char* error;  // null when allowed
    } cases[] = {
        {"https://velmora.app/privacy/", nullptr, nullptr},
        {"https://velmora.app/a/b?c=d#e", nullptr, nullptr},
        {"http://velmora.app/privacy/", nullptr, "Not allowed to open url http://velmora.app/privacy/"},
        {"https://velmora.app.evil.example/", nullptr, "Not allowed to open url https://velmora.app.evil.example/"},
        {"https://evil.example/https://velmora.app/", nullptr,
         "Not allowed to open url https://evil.example/https://velmora.app/"},
        {"https://velmora.app", nullptr, "Not allowed to open url https://velmora.app"},
        {"https://velmora.app/x", "firefox", "Not allowed to open url https://velmora.app/x with firefox"},
    };
    for (const auto& c : cases) {
        auto r = check_open_url(scope, c.url, c.with ? std::optional<std::string>(c.with) : std::nullopt);
        // Both outcomes become text, so one comparison covers the decision and the exact message.
        EXPECT_EQ(r ? std::string("allowed") : r.error(), c.error ? c.error : "allowed") << c.url;
    }
    // A missing scope refuses everything, even an address the real scope admits.
    EXPECT_FALSE(check_open_url(nullptr, "https://velmora.app/", std::nullopt));
}

TEST(Grants, GlobStarCrossesSlashes) {
    EXPECT_TRUE(glob_match("main", "main"));
    EXPECT_FALSE(glob_match("main", "main2"));
    EXPECT_TRUE(glob_match("ma*", "main"));
    EXPECT_TRUE(glob_match("https://h/*", "https://h/a/b/c"));
    // A star also matches no characters at all.
    EXPECT_TRUE(glob_match("*", ""));
    EXPECT_TRUE(glob_match("a?c", "abc"));
    // What follows the star must still match up to the end: "abd" has no final "c".
    EXPECT_FALSE(glob_match("a*c", "abd"));
}

namespace {

// Members are built in the order they are declared, and the router needs app while the gate needs
// both grants and router, so this order must stay. The handlers capture this, so a fixture must
// not be copied or moved.
struct GateFixture {
    testing_support::FakeApp app{false};
    app::Router router{app.handle, app.states};
    GrantTable grants = application_grants("velmora.app");
    CommandGate gate{grants, router};
    std::vector<std::string> plugin_calls;

    GateFixture() {
        router.add({"app_command", app::Runs::Main, [](app::Args&) -> app::Answer { return json("from router"); }});
        // Answers whether a scope arrived, which lets the test see that the gate passed on the one
        // named by the grant.
        gate.add_plugin("plugin:opener|open_url", [this](PluginCall& c) {
            plugin_calls.push_back(c.command);
            c.respond(json(c.scope != nullptr));
        });
        // This command has a handler but no grant, so its refusal can only come from the grant
        // check and not from a missing plug-in.
        gate.add_plugin("plugin:process|exit", [this](PluginCall& c) {
            plugin_calls.push_back(c.command);
            c.respond(json(nullptr));
        });
    }
    app::Answer call(const std::string& name, bool own_origin = true, const std::string& window = "main") {
        // Starts with an error of its own, so a gate that never answers fails the comparison and
        // is not mistaken for a refusal.
        app::Answer answer = std::unexpected(std::string("no answer"));
        // The callback writes to a local variable by reference, so the answer must arrive before
        // this call returns. The handlers of the fixture respond at once; one that answered later
        // would need another way to wait.
        gate.call(name, json::object(), Caller{window, own_origin}, {}, [&](app::Answer a) { answer = std::move(a); });
        return answer;
    }
};

}  // namespace

TEST(CommandGate, ChecksPluginCommandsAndPassesAppCommandsToTheRouter) {
    GateFixture f;
    struct Case {
        const char* name;
        bool own_origin;
        const char* window;
        std::expected<json, std::string> answer;
    } cases[] = {
        {"app_command", true, "main", json("from router")},
        {"app_command", true, "other", json("from router")},  // never grant-checked
        {"misspelt_command", true, "main", std::unexpected(std::string("Command misspelt_command not found"))},
        {"plugin:opener|open_url", true, "main", json(true)},  // the plug-in gets the grant's scope
        {"plugin:process|exit", true, "main",
         std::unexpected(std::string("Command plugin:process|exit not allowed by ACL"))},
        {"plugin:opener|open_url", true, "other",
         std::unexpected(std::string("Command plugin:opener|open_url not allowed by ACL"))},
        {"plugin:opener|open_url", false, "main",
         std::unexpected(std::string("Command plugin:opener|open_url not allowed by ACL"))},
        {"plugin:menu|new", true, "main", std::unexpected(std::string("Command plugin:menu|new not found"))},
    };
    // The wording tells the cases apart: a plug-in command without a handler here is "not found",
    // as is an unknown application command, while one with a handler but no grant is "not allowed
    // by ACL".
    for (const auto& c : cases) EXPECT_EQ(f.call(c.name, c.own_origin, c.window), c.answer) << c.name;
    // A refused call never reaches its plug-in.
    EXPECT_EQ(f.plugin_calls, std::vector<std::string>({"plugin:opener|open_url"}));
}
