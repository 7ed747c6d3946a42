/*
 * Checks what happens to the data folder at startup: it is made private, compared with the default
 * location, and locked so that one process uses it at a time. The lock tests fork a real second
 * process and steer it over two pipes, one for orders and one for its replies. Each order that
 * changes the lock file is confirmed by a reply before the test reads the file. The file holds the
 * owner's process id, followed by a mark once that owner is closing.
 */
#include "app/startup.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Reads the mode of the entry itself without following a symbolic link. The mask keeps the special
// bits too, so a comparison with 0700 also shows that none of those is set.
fs::perms mode_of(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; }

std::string read_all(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(KeepDataDirPrivate, CreatesOrTightensTheUsersFolderOnly) {
    testing_support::TempDir dir;
    // The umask belongs to the whole process, so the old value is put back once the modes have
    // been checked.
    const mode_t umask_before = ::umask(0);  // even a permissive umask leaves the new folder private

    app::keep_data_dir_private(dir / "a/b/com.velmora.app");
    EXPECT_EQ(mode_of(dir / "a/b/com.velmora.app"), fs::perms(0700));

    fs::create_directories(dir / "open");
    fs::permissions(dir / "open", fs::perms(0755));
    app::keep_data_dir_private(dir / "open");
    EXPECT_EQ(mode_of(dir / "open"), fs::perms(0700));

    std::ofstream(dir / "file") << "x";
    fs::permissions(dir / "file", fs::perms(0644));
    app::keep_data_dir_private(dir / "file");
    EXPECT_EQ(mode_of(dir / "file"), fs::perms(0644)) << "a file in its place is left alone";
    ::umask(umask_before);

    // Giving a folder to another user needs root, so this part runs only there.
    if (::geteuid() == 0) {
        fs::create_directories(dir / "theirs");
        fs::permissions(dir / "theirs", fs::perms(0755));
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
        app::keep_data_dir_private(dir / "theirs");
        EXPECT_EQ(mode_of(dir / "theirs"), fs::perms(0755)) << "another user's folder is not changed";
    }
}

TEST(UsesDefaultDataDir, OnlyTheHomesOwnDataFolderIsTheDefault) {
    struct Case {
        const char* xdg_data_home;  // null: unset
        bool expected;
    };
    // The configured path is compared by meaning and not by spelling: a trailing slash or a detour
    // through ".." still counts as the default, but the parent folder does not.
    const Case cases[] = {
        {nullptr, true},
        {"", true},
        {"relative/share", true},  // ignored, as the folders resolve it
        {"/home/u/.local/share", true},
        {"/home/u/.local/share/", true},
        {"/home/u/.local/share/../share", true},
        {"/tmp/test/data", false},
        {"/home/u/.local", false},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> vars{{"HOME", "/home/u"}};
        if (c.xdg_data_home) vars["XDG_DATA_HOME"] = c.xdg_data_home;
        app::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
        // The same lookup is used for resolving and for the check, so both see the same HOME.
        auto paths = app::resolve_app_paths(env);
        ASSERT_TRUE(paths);
        EXPECT_EQ(app::uses_default_data_dir(*paths, env), c.expected)
            << (c.xdg_data_home ? c.xdg_data_home : "(unset)");
    }
}

// A child process that takes the lock, says so on a pipe, and holds it until told to end
// (marking itself closing first when asked).
struct Holder {
    pid_t pid = -1;
    int tell = -1;   // write end: 'c' marks closing, any other byte ends it
    int ready = -1;  // read end: one byte when the lock is taken and after each mark

    // Returns only after the child has reported that it holds the lock, so a test can go straight
    // on to compete for it.
    static Holder start(const fs::path& dir) {
        int ready[2], told[2];
        // Both pipes must exist before the fork, so that parent and child share them.
        if (::pipe(ready) != 0 || ::pipe(told) != 0) std::abort();
        pid_t pid = ::fork();
        if (pid == 0) {
            auto lock = app::DataDirLock::acquire(dir, std::chrono::milliseconds(0));
            // A lock object alone is not enough, since acquire can also return one that is not
            // held.
            char c = lock && lock->held() ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            while (::read(told[0], &c, 1) == 1) {
                if (c != 'c') break;
                lock->mark_closing();
                (void)!::write(ready[1], &c, 1);
            }
            // The lock stays held for a moment after the order to end. _exit then runs no
            // destructors, so the lock goes only with the process itself.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(told[0]);
        char c = 0;
        EXPECT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(c, 'y');
        return Holder{pid, told[1], ready[0]};
    }
    // Waits for the reply, so the mark is already in the lock file when this returns.
    void mark_closing() {
        char c = 'c';
        ASSERT_EQ(::write(tell, &c, 1), 1);
        ASSERT_EQ(::read(ready, &c, 1), 1);
    }
    // Waits for the child to exit, so the process is gone and reaped afterwards.
    void end() {
        char c = 'e';
        (void)!::write(tell, &c, 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(tell);
        ::close(ready);
    }
};

TEST(DataDirLock, ASecondProcessIsRefusedWithoutWritingAndWaitsOnlyForAClosingHolder) {
    testing_support::TempDir dir;
    const fs::path lock_file = dir / app::DataDirLock::FILE_NAME;

    Holder first = Holder::start(dir.path());
    EXPECT_EQ(mode_of(lock_file), fs::perms(0600));
    EXPECT_EQ(read_all(lock_file), std::to_string(first.pid) + "\n");
    // The time is compared as well as the text, because rewriting the same process id would leave
    // the text equal.
    const auto written = fs::last_write_time(lock_file);

    auto refused = app::DataDirLock::acquire(dir.path(), std::chrono::seconds(10));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Velmora Studio is already running on the data folder " + dir.path().string() +
                                   " (process " + std::to_string(first.pid) +
                                   "); only one instance can use it at a time");
    EXPECT_EQ(read_all(lock_file), std::to_string(first.pid) + "\n") << "the refused start wrote nothing";
    EXPECT_EQ(fs::last_write_time(lock_file), written);

    // A holder whose window has gone is waited for: the start goes on once it has ended.
    first.mark_closing();
    EXPECT_EQ(read_all(lock_file), std::to_string(first.pid) + " closing\n");
    // Ends the holder while acquire below is already waiting. The child lingers 300 ms after the
    // order, so the lock comes free after about 500 ms, well within the ten seconds.
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        first.end();
    });
    auto taken = app::DataDirLock::acquire(dir.path(), std::chrono::seconds(10));
    ender.join();
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_TRUE(taken->held());
    // The new owner's id replaces the whole line, including the closing mark.
    EXPECT_EQ(read_all(lock_file), std::to_string(::getpid()) + "\n");

    // A closing holder that outlasts the wait refuses the start too.
    testing_support::TempDir other;
    Holder slow = Holder::start(other.path());
    slow.mark_closing();
    // The holder is told to end only after this call, so the 100 ms are certain to run out first.
    EXPECT_FALSE(app::DataDirLock::acquire(other.path(), std::chrono::milliseconds(100)));
    slow.end();
}

TEST(DataDirLock, AFolderThatCannotHoldTheLockTakesNothing) {
    testing_support::TempDir dir;
    auto missing = app::DataDirLock::acquire(dir / "missing", std::chrono::milliseconds(0));
    // A folder that does not exist is not an error: acquire succeeds with a lock that is not held,
    // and it does not create the folder. Callers have to tell this case from a refusal, which
    // carries an error text.
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->held());
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
