/*
 * Checks how the router turns a command name and JSON arguments into one answer, either a JSON
 * value or an error text. A call goes through dispatch to the handler registered under that name,
 * which pulls typed values out of Args; a value that is missing or has the wrong type ends the
 * call with a rejection. Most tests use the shared echo commands, and the others register a
 * handler of their own for state, channels or exceptions. Windows and channels reach a handler
 * through the call site and not through the JSON alone.
 */
#include "app/router.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <system_error>

#include "support/fake_app.hpp"

using testing_support::call;
using testing_support::FakeApp;

namespace {

// A router with commands shaped like the application's, echoing what they decoded.
struct EchoRouter {
    // Must stay above router, which is initialised from its handle and states; members are built
    // in declaration order.
    FakeApp fake;
    app::Router router{fake.handle, fake.states};

    EchoRouter() {
        router.add({"update_project_status", app::Runs::Main, [](app::Args& a) -> app::Answer {
                        // The state is fetched only because the lookup itself can reject the call;
                        // the value is not needed for the echo.
                        auto& db = a.state<store::DbState>();
                        (void)db;
                        // The order of these statements decides which error is reported: with
                        // empty arguments the missing id is named, not status or progress.
                        auto id = a.text("id");
                        auto status = a.text("status");
                        // A whole number is accepted here and becomes floating point, so 3 is
                        // echoed as 3.0.
                        auto progress = a.number("progress");
                        return json{{"id", id}, {"status", status}, {"progress", progress}};
                    }});
        router.add(
            {"save_frame_result", app::Runs::Main, [](app::Args& a) -> app::Answer {
                 auto project = a.text("projectId");
                 // Unlike number, integer refuses a fraction: 1.5 is rejected as not being an i64,
                 // and so is a value above the signed range.
                 auto index = a.integer("frameIndex");
                 auto time = a.number("timestamp");
                 auto ball = a.boolean("hasBall");
                 auto conf = a.opt_number("conf");
                 json j = {{"projectId", project}, {"frameIndex", index}, {"timestamp", time}, {"hasBall", ball}};
                 // A missing conf and an explicit null both arrive as an empty optional, and both
                 // are echoed as null.
                 j["conf"] = conf ? json(*conf) : json(nullptr);
                 return j;
             }});
        router.add({"set_landscape_lock", app::Runs::Main, [](app::Args& a) -> app::Answer {
                        (void)a.boolean("locked");
                        // A handler with nothing to return answers JSON null, which the tests see
                        // as "ok null".
                        return nullptr;
                    }});
        // The run id covers the full unsigned 64-bit range, so 18446744073709551615 comes back
        // digit for digit while -1 is rejected.
        router.add({"analysis_stop", app::Runs::Main,
                    [](app::Args& a) -> app::Answer { return json(a.unsigned64("runId")); }});
        router.add({"export_like", app::Runs::Main, [](app::Args& a) -> app::Answer {
                        // An empty list is a real selection and differs from no selection: [] is
                        // echoed as [], while a missing or null key gives "none".
                        auto indices = a.opt_indices("selectedIndices");
                        if (!indices) return json("none");
                        return json(*indices);
                    }});
        router.add({"close_window", app::Runs::Main, [](app::Args& a) -> app::Answer {
                        // The window's own error text is passed on unchanged. Without a window at
                        // the call site this gives the WebviewWindow message expected in the
                        // table.
                        auto r = a.window().close();
                        if (!r) return std::unexpected(r.error());
                        return nullptr;
                    }});
        // This is the one command here registered to run as a task, so the test with the failing
        // runtime below relies on it.
        router.add({"save_frame_results", app::Runs::Task, [](app::Args& a) -> app::Answer {
                        auto project = a.text("projectId");
                        return json(project + "@task");
                    }});
    }
};

// Folds both kinds of answer into one string, so a table row can state success or failure in a
// single field. The prefix keeps an error text from passing for a result.
std::string outcome(const app::Answer& a) { return a ? "ok " + app::dump_json(*a) : "err " + a.error(); }

}  // namespace

TEST(Router, DecodesArgumentsInTableOrderWithTheFrameworkTexts) {
    EchoRouter r;
    struct Case {
        const char* command;
        const char* args;
        std::string expected;
    };
    // The rows pin the exact error wording as well as the decoding. An array in place of the
    // argument object behaves like an object without the key, an unknown extra key is ignored, and
    // command names are matched with their case, so Get_projects is not found.
    const Case cases[] = {
        {"set_landscape_lock", "{}",
         "err invalid args `locked` for command `set_landscape_lock`: command set_landscape_lock missing required key "
         "locked"},
        {"set_landscape_lock", R"({"locked":null})",
         "err invalid args `locked` for command `set_landscape_lock`: invalid type: null, expected a boolean"},
        {"set_landscape_lock", R"({"locked":true})", "ok null"},
        {"set_landscape_lock", "[]",
         "err invalid args `locked` for command `set_landscape_lock`: command set_landscape_lock missing required key "
         "locked"},
        {"update_project_status", "{}",
         "err invalid args `id` for command `update_project_status`: command update_project_status missing required "
         "key id"},
        {"update_project_status", R"({"id":"p","status":"paused","progress":3,"extra":[1]})",
         R"(ok {"id":"p","status":"paused","progress":3.0})"},
        {"update_project_status", R"({"id":7,"status":"x","progress":1})",
         "err invalid args `id` for command `update_project_status`: invalid type: integer `7`, expected a string"},
        {"save_frame_result", R"({"projectId":"p","frameIndex":1.5,"timestamp":3,"hasBall":true})",
         "err invalid args `frameIndex` for command `save_frame_result`: invalid type: floating point `1.5`, expected "
         "i64"},
        {"save_frame_result", R"({"projectId":"p","frameIndex":2,"timestamp":3,"hasBall":true})",
         R"(ok {"projectId":"p","frameIndex":2,"timestamp":3.0,"hasBall":true,"conf":null})"},
        {"save_frame_result", R"({"projectId":"p","frameIndex":2,"timestamp":3,"hasBall":true,"conf":null})",
         R"(ok {"projectId":"p","frameIndex":2,"timestamp":3.0,"hasBall":true,"conf":null})"},
        {"save_frame_result", R"({"projectId":"p","frameIndex":18446744073709551615,"timestamp":3,"hasBall":true})",
         "err invalid args `frameIndex` for command `save_frame_result`: invalid value: integer "
         "`18446744073709551615`, expected i64"},
        {"analysis_stop", R"({"runId":-1})",
         "err invalid args `runId` for command `analysis_stop`: invalid value: integer `-1`, expected u64"},
        {"analysis_stop", R"({"runId":18446744073709551615})", "ok 18446744073709551615"},
        {"export_like", "{}", R"(ok "none")"},
        {"export_like", R"({"selectedIndices":null})", R"(ok "none")"},
        {"export_like", R"({"selectedIndices":[]})", "ok []"},
        {"export_like", R"({"selectedIndices":[2,0]})", "ok [2,0]"},
        {"export_like", R"({"selectedIndices":[-1]})",
         "err invalid args `selectedIndices` for command `export_like`: invalid value: integer `-1`, expected usize"},
        {"close_window", "{}", "err current webview is not a WebviewWindow"},
        {"save_frame_results", R"({"projectId":"p"})", R"(ok "p@task")"},
        {"Get_projects", "{}", "err Command Get_projects not found"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(call(r.router, c.command, json::parse(c.args))), c.expected) << c.command << " " << c.args;
}

TEST(Router, AcceptsNonNegativeSignedIntegersBuiltInCode) {
    EchoRouter r;
    json stop = json::object();
    // The table above cannot reach this case, because the parser stores non-negative integers as
    // unsigned. Decoding has to look at the value and not at the stored kind, or 99 would be
    // refused here.
    stop["runId"] = std::int64_t{99};  // signed, as json built in C++ holds it
    EXPECT_EQ(outcome(call(r.router, "analysis_stop", stop)), "ok 99");
    json indices = json::object();
    indices["selectedIndices"] = json::array({std::int64_t{1}, std::int64_t{0}});
    EXPECT_EQ(outcome(call(r.router, "export_like", indices)), "ok [1,0]");
}

TEST(Router, UnknownNamesAreNotTaken) {
    EchoRouter r;
    bool answered = false;
    // For an unknown name dispatch returns false and leaves the callback alone, so the caller
    // still owes the answer.
    EXPECT_FALSE(r.router.dispatch("get_projects_", json::object(), {}, [&](app::Answer) { answered = true; }));
    EXPECT_FALSE(answered);
}

TEST(Router, StateThatIsNotManagedRejectsBeforeTheHandlerRuns) {
    // Built with false, the fake leaves the database state unmanaged.
    FakeApp fake(false);
    app::Router router(fake.handle, fake.states);
    bool ran = false;
    router.add({"get_projects", app::Runs::Main, [&](app::Args& a) -> app::Answer {
                    // This call does not return when the state is absent, so the line below it is
                    // not reached and ran stays false.
                    a.state<store::DbState>();
                    ran = true;
                    return json::array();
                }});
    EXPECT_EQ(outcome(call(router, "get_projects")),
              "err state not managed for field `state` on command `get_projects`. You must call `.manage()` before "
              "using this command");
    EXPECT_FALSE(ran);
}

TEST(Router, WindowIsInjectedFromTheCallSite) {
    EchoRouter r;
    auto window = std::make_shared<testing_support::FakeWindow>();
    // The same command fails in the table above for want of a window; here the call site supplies
    // one, and the fake records that close was called on it.
    EXPECT_EQ(outcome(call(r.router, "close_window", json::object(), {window, nullptr})), "ok null");
    EXPECT_EQ(window->calls, std::vector<std::string>{"close"});
}

TEST(Router, ChannelArgumentsComeFromTheTransport) {
    FakeApp fake;
    app::Router router(fake.handle, fake.states);
    router.add({"stream", app::Runs::Main, [](app::Args& a) -> app::Answer {
                    auto ch = a.channel("onEvent");
                    ch->send(json{{"type", "log"}});
                    return nullptr;
                }});
    auto channel = std::make_shared<testing_support::RecordingChannel>();
    // The transport decides what counts as a channel reference. When it returns null, as for the
    // number 5, the router rejects the argument with a type error instead of handing the handler
    // an empty pointer.
    app::CallSite site{nullptr, [&](const json& ref) -> app::ChannelPtr {
                           return ref.is_object() && ref.contains("__channel__") ? channel : nullptr;
                       }};
    EXPECT_EQ(outcome(call(router, "stream", json::parse(R"({"onEvent":{"__channel__":1}})"), site)), "ok null");
    EXPECT_EQ(channel->snapshot().size(), 1u);
    EXPECT_EQ(
        outcome(call(router, "stream", json::parse(R"({"onEvent":5})"), site)),
        "err invalid args `onEvent` for command `stream`: invalid type: integer `5`, expected a channel reference");
}

TEST(Router, HandlerExceptionsBecomeRejections) {
    FakeApp fake;
    app::Router router(fake.handle, fake.states);
    // The throw happens inside a task, and its text still has to come back as the answer, without
    // a prefix.
    router.add({"boom", app::Runs::Task, [](app::Args&) -> app::Answer { throw std::runtime_error("broken"); }});
    EXPECT_EQ(outcome(call(router, "boom")), "err broken");
}

TEST(Router, ATaskThatCannotStartIsAnsweredOnceWithTheReason) {
    // Simulates a system that has run out of threads: both ways of starting work end in the same
    // exception. It is declared before the router, so it is destroyed after it.
    struct NoThreads : util::TaskRuntime {
        void spawn(std::function<void()>) override {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        void spawn_blocking(std::function<void()> job) override { spawn(std::move(job)); }
    } no_threads;
    EchoRouter r;
    r.fake.handle->runtime = &no_threads;
    std::vector<app::Answer> answers;
    // The name is known, so dispatch returns true even though the task never starts. The failure
    // then comes through the callback, exactly once, and the caller must not answer a second time.
    EXPECT_TRUE(r.router.dispatch("save_frame_results", json{{"projectId", "p"}}, {},
                                  [&](app::Answer a) { answers.push_back(std::move(a)); }));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(outcome(answers[0]), "err " + std::make_error_code(std::errc::resource_unavailable_try_again).message());
}
