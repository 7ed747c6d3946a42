/*
 * Drives the desktop commands by name through a router and checks both the answer and what a fake
 * desktop recorded. A Desk ties the fake app, the router and a log sink together. A test first
 * sets an outcome on the fake, such as a failing query, then calls the command, then reads
 * recorded lists such as notes, shown and spawned. Window commands also take a call site that says
 * which window asked.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/desktop_commands.hpp"
#include "support/fake_app.hpp"
#include "util/log.hpp"

using testing_support::call;
using testing_support::FakeApp;
using testing_support::FakeWindow;

namespace {

// The member order matters: router is built from app's handle and states, so app has to be
// declared before it. The sink captures this, so a Desk must stay at the address where it was
// built.
struct Desk {
    FakeApp app{false};
    app::Router router{app.handle, app.states};
    std::vector<std::string> warnings;

    Desk() {
        desktop::add_desktop_commands(router);
        util::log::set_sink([this](util::log::Level level, std::string_view target, std::string_view message) {
            // Only warnings with this target are kept, so an empty list says nothing about other
            // levels or targets.
            if (level == util::log::Level::Warn && target == "app_lib::desktop") warnings.emplace_back(message);
        });
    }
    // The destructor body runs before the members are destroyed, so the sink is replaced before
    // the vector it writes to is gone.
    ~Desk() { util::log::set_sink({}); }
    // Throws std::out_of_range once a test has cleared the windows, as the Missing case below
    // does.
    FakeWindow& main() { return *app.desktop->windows.at(0); }
    app::CallSite site() { return {app.desktop->windows.at(0), nullptr}; }
};

}  // namespace

// Only a window known to have the focus holds the note back. A failed focus query or a missing
// window posts it, and so do empty texts.
TEST(NotifyIfUnfocused, PostsUnlessTheMainWindowHasTheFocus) {
    enum class Main { Focused, Unfocused, QueryFails, Missing };
    struct Case {
        Main main;
        const char* title;
        const char* body;
        size_t posts;
    } cases[] = {
        {Main::Focused, "Analisi completata", "Progetto", 0},
        {Main::Unfocused, "Esportazione completata", "Partita · finale.mp4", 1},
        {Main::Unfocused, "", "", 1},
        {Main::QueryFails, "t", "b", 1},
        {Main::Missing, "t", "b", 1},
    };
    for (const auto& c : cases) {
        // A new Desk for each row starts with no notes and no warnings, so the counts below belong
        // to this row alone.
        Desk d;
        if (c.main == Main::Unfocused) d.main().focused = false;
        if (c.main == Main::QueryFails) d.main().focused = std::unexpected(std::string("no focus information"));
        if (c.main == Main::Missing) d.app.desktop->windows.clear();
        auto r = call(d.router, "notify_if_unfocused", {{"title", c.title}, {"body", c.body}});
        EXPECT_EQ(r, json(nullptr));
        ASSERT_EQ(d.app.desktop->notes.size(), c.posts) << c.title;
        if (c.posts) {
            EXPECT_EQ(d.app.desktop->notes[0], std::make_pair(std::string(c.title), std::string(c.body)));
        }
        EXPECT_TRUE(d.warnings.empty());
    }
}

TEST(NotifyIfUnfocused, AFailureToPostIsOnlyLogged) {
    Desk d;
    d.main().focused = false;
    d.app.desktop->notify_error = "no notification server";
    EXPECT_EQ(call(d.router, "notify_if_unfocused", {{"title", "t"}, {"body", "b"}}), json(nullptr));
    EXPECT_EQ(d.warnings, std::vector<std::string>({"[notification] not shown: no notification server"}));
    // A missing argument is the caller's mistake, so unlike a failed post it is answered as an
    // error, and the text names the key.
    auto missing = call(d.router, "notify_if_unfocused", {{"title", "t"}});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("body"), std::string::npos);
}

TEST(RevealInFolder, ShowsTheCanonicalFileAsOneItem) {
    Desk d;
    auto dir = d.app.dir / "exports";
    std::filesystem::create_directories(dir);
    // The leading dash, spaces, quotes and hash would each be misread if the name were taken as an
    // option, a shell word or a raw URI.
    auto file = dir / "-rf 'final' \"cut\" #1.mp4";
    std::ofstream(file) << "x";
    std::filesystem::create_symlink(file, dir / "link.mp4");
    // std::filesystem::canonical throws for a path that does not exist, so the file has to be
    // written first.
    std::string canonical = std::filesystem::canonical(file).string();

    // The plain path, a detour through "." and a symbolic link must all end in the same canonical
    // URI.
    for (std::string given : {file.string(), (dir / "." / file.filename()).string(), (dir / "link.mp4").string()}) {
        d.app.desktop->shown.clear();
        EXPECT_EQ(call(d.router, "reveal_in_folder", {{"path", given}}), json(nullptr)) << given;
        ASSERT_EQ(d.app.desktop->shown.size(), 1u);
        ASSERT_EQ(d.app.desktop->shown[0].size(), 1u);
        EXPECT_EQ(d.app.desktop->shown[0][0], desktop::file_uri(canonical));
    }
    EXPECT_TRUE(d.app.desktop->spawned.empty());
    EXPECT_EQ(desktop::file_uri("/a b/-x'\"#%.mp4"), "file:///a%20b/-x%27%22%23%25.mp4");
}

TEST(RevealInFolder, FallsBackToOpeningTheFolderWithoutAShell) {
    // When the show request fails, the containing folder is opened instead of the file. Its
    // canonical path starts with a slash, so the dash in the file name cannot turn it into an
    // option.
    Desk d;
    auto file = d.app.dir / "-a b.mp4";
    std::ofstream(file) << "x";
    d.app.desktop->show_error = "The name org.freedesktop.FileManager1 was not provided by any .service files";
    EXPECT_EQ(call(d.router, "reveal_in_folder", {{"path", file.string()}}), json(nullptr));
    ASSERT_EQ(d.app.desktop->spawned.size(), 1u);
    EXPECT_EQ(d.app.desktop->spawned[0],
              std::vector<std::string>({"xdg-open", std::filesystem::canonical(d.app.dir.path()).string()}));

    // With both ways failing, the answer is the text of the second failure, unchanged.
    d.app.desktop->spawn_error =
        "Failed to execute child process \xE2\x80\x9cxdg-open\xE2\x80\x9d (No such file or directory)";
    auto r = call(d.router, "reveal_in_folder", {{"path", file.string()}});
    EXPECT_EQ(r, app::Answer(std::unexpected(*d.app.desktop->spawn_error)));
}

TEST(RevealInFolder, AnswersFileNotFoundAndStartsNothing) {
    Desk d;
    auto gone = d.app.dir / "moved.mp4";
    std::filesystem::create_symlink(d.app.dir / "nowhere.mp4", d.app.dir / "broken.mp4");
    // The explicit length 2 keeps the NUL byte in the string. Without it the literal would end at
    // once, and the path would be the existing directory.
    for (std::string path : {gone.string(), (d.app.dir / "broken.mp4").string(), std::string(""),
                             d.app.dir.path().string() + std::string("\0x", 2)}) {
        auto r = call(d.router, "reveal_in_folder", {{"path", path}});
        EXPECT_EQ(r, app::Answer(std::unexpected(std::string("file not found")))) << path;
    }
    // A missing file must not trigger the fallback either, so no folder is opened for it.
    EXPECT_TRUE(d.app.desktop->shown.empty());
    EXPECT_TRUE(d.app.desktop->spawned.empty());
}

TEST(WindowCommands, ActOnTheCallingWindow) {
    Desk d;
    // The same command twice gives maximize and then unmaximize, because the window's state is
    // asked on each call.
    EXPECT_EQ(call(d.router, "toggle_maximize_window", json::object(), d.site()), json(nullptr));
    EXPECT_EQ(call(d.router, "toggle_maximize_window", json::object(), d.site()), json(nullptr));
    EXPECT_EQ(call(d.router, "minimize_window", json::object(), d.site()), json(nullptr));
    EXPECT_EQ(call(d.router, "close_window", json::object(), d.site()), json(nullptr));
    EXPECT_EQ(d.main().calls, std::vector<std::string>({"maximize", "unmaximize", "minimize", "close"}));
}

TEST(WindowCommands, AnswerTheShellsTextWhenTheWindowFails) {
    Desk d;
    d.main().fail_requests = "window main has been closed";
    for (const char* name : {"close_window", "minimize_window", "toggle_maximize_window"})
        EXPECT_EQ(call(d.router, name, json::object(), d.site()),
                  app::Answer(std::unexpected(std::string("window main has been closed"))))
            << name;
    // A second Desk gives a window without the request failure set above, so only the state query
    // fails here.
    Desk q;
    q.main().maximized = std::unexpected(std::string("no window state"));
    EXPECT_EQ(call(q.router, "toggle_maximize_window", json::object(), q.site()),
              app::Answer(std::unexpected(std::string("no window state"))));
    EXPECT_TRUE(q.main().calls.empty());  // nothing is asked after a failed question
    // Without a call site there is no window to act on, which is an error of its own.
    EXPECT_EQ(call(q.router, "close_window"), app::Answer(std::unexpected(std::string(app::NOT_A_WINDOW))));
}

TEST(TouchCommands, DoNothingButStillDecodeTheirArguments) {
    Desk d;
    EXPECT_EQ(call(d.router, "haptic_prepare"), json(nullptr));
    EXPECT_EQ(call(d.router, "haptic_tick"), json(nullptr));
    EXPECT_EQ(call(d.router, "set_landscape_lock", {{"locked", false}}), json(nullptr));
    EXPECT_EQ(call(d.router, "set_landscape_lock", {{"locked", true}}), json(nullptr));
    auto missing = call(d.router, "set_landscape_lock");
    EXPECT_EQ(missing, app::Answer(std::unexpected(app::invalid_args(
                           "locked", "set_landscape_lock", app::missing_key("set_landscape_lock", "locked")))));
    // A string is not converted to a boolean; the call fails.
    EXPECT_FALSE(call(d.router, "set_landscape_lock", {{"locked", "yes"}}));
    EXPECT_TRUE(d.main().calls.empty());
}
