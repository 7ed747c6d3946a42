/*
 * Checks run_process against real programs: what it captures, how it passes arguments, and how it
 * reports each kind of ending. A program that cannot be started gives an error text, while one
 * that started gives a result whose exit_code is empty if it was killed or its end is unknown. The
 * last tests cover stopping a child, through a cancel flag or through the death of the process
 * that started it. One test changes the process-wide SIGCHLD handling and has to put it back
 * before it can return.
 */
#include "export/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

using exporter::Output;
using exporter::run_process;
using testing_support::TempDir;

TEST(RunProcess, CapturesLargeOutputOnBothPipesWithoutBlocking) {
    // 1 MiB on each pipe, interleaved: far beyond a pipe buffer, so a runner that reads one pipe
    // after the other would hang here.
    auto run = run_process("/bin/sh",
                           {"-c",
                            "i=0; while [ $i -lt 16 ]; do head -c 65536 /dev/zero | tr '\\0' o; "
                            "head -c 65536 /dev/zero | tr '\\0' e >&2; i=$((i+1)); done"},
                           {Output::Capture, Output::Capture});
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->exit_code, 0);
    // 16 rounds of 65536 bytes make 1048576, which is 1 << 20. Distinct letters per pipe would
    // show up any mix-up between the two.
    EXPECT_EQ(run->out, std::string(1 << 20, 'o'));
    EXPECT_EQ(run->err, std::string(1 << 20, 'e'));
}

TEST(RunProcess, PassesArgumentsLiterallyWithNoShellAndNoStdin) {
    // A shell would expand, split or run these, or stumble over the quotes.
    const std::vector<std::string> args{"$(echo injected)", "a b", "; rm -rf /", "-", "'\""};
    auto run = run_process("/usr/bin/printf",
                           [&] {
                               // printf repeats its format until the arguments run out, so every
                               // argument comes back followed by a bar, which makes the boundaries
                               // visible.
                               std::vector<std::string> a{"%s|"};
                               a.insert(a.end(), args.begin(), args.end());
                               return a;
                           }(),
                           {Output::Capture, Output::Discard});
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(run->out, "$(echo injected)|a b|; rm -rf /|-|'\"|");

    // Without arguments cat copies standard input until it ends, so an inherited terminal would
    // keep this call waiting.
    auto cat = run_process("/bin/cat", {}, {Output::Capture, Output::Capture});
    ASSERT_TRUE(cat.has_value());
    EXPECT_EQ(cat->exit_code, 0);
    EXPECT_EQ(cat->out, "");  // standard input is /dev/null
}

TEST(RunProcess, ReportsExitCodesSignalsAndStartFailures) {
    TempDir dir;
    auto fails = run_process("/bin/sh", {"-c", "echo oops >&2; exit 3"}, {Output::Discard, Output::Capture});
    ASSERT_TRUE(fails.has_value());
    EXPECT_EQ(fails->exit_code, 3);
    EXPECT_FALSE(fails->success());
    EXPECT_EQ(fails->err, "oops\n");
    EXPECT_EQ(fails->out, "");  // discarded

    // The shell sends SIGKILL to itself, which cannot be caught. The program did start, so there
    // is a result, but no exit code.
    auto killed = run_process("/bin/sh", {"-c", "kill -9 $$"});
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(killed->exit_code, std::nullopt);

    auto missing = run_process(dir / "no-such-program", {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // The temporary stream creates the file without execute permission and closes it at the end of
    // the statement, so starting it fails with EACCES.
    auto not_executable = dir / "plain.txt";
    std::ofstream(not_executable) << "text";
    auto denied = run_process(not_executable, {});
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error(), "Permission denied (os error 13)");
}

TEST(RunProcess, AnEndThatCannotBeLearntIsNoSuccess) {
    // With SIGCHLD ignored the kernel reaps the child itself and waitpid fails: the program's
    // end is then unknown, which must not read as exit code 0.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The old handling is saved in before and restored right after the run, ahead of the
    // assertions. A failing ASSERT returns at once and would otherwise leave SIGCHLD ignored for
    // later tests.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &before), 0);
    auto run = run_process("/bin/sh", {"-c", "exit 3"});
    ::sigaction(SIGCHLD, &before, nullptr);
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_FALSE(run->success());
    EXPECT_EQ(run->exit_code, std::nullopt);
}

TEST(RunProcess, CancelKillsTheChild) {
    // Handed over by address, so it has to outlive both the run and the thread.
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancel = true;
    });
    auto run = run_process("/bin/sleep", {"30"}, {Output::Capture, Output::Capture, &cancel});
    // Joined before the ASSERT, because returning with a joinable thread would end the whole test
    // program.
    canceller.join();
    ASSERT_TRUE(run.has_value());
    // Had sleep finished by itself there would be an exit code of 0.
    EXPECT_EQ(run->exit_code, std::nullopt);
}

namespace {
// True when the process is gone or only a zombie.
bool dead(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The command name sits in parentheses and may itself contain spaces or brackets, so the last
    // one is taken. In "42 (sh) Z 1" it is at index 6 and the state letter at 8.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}
}  // namespace

TEST(RunProcess, ChildDiesWithTheProcessThatStartedIt) {
    TempDir dir;
    auto pidfile = dir / "pid";
    pid_t runner = ::fork();
    ASSERT_GE(runner, 0);
    // The shell writes its pid to a temporary name and renames it, so the reader never sees half a
    // number, and exec lets sleep keep that pid. _exit keeps the forked copy from running the test
    // program's exit handlers.
    if (runner == 0) {
        (void)run_process("/bin/sh", {"-c", "echo $$ > '" + pidfile.string() + ".tmp'; mv '" + pidfile.string() +
                                                ".tmp' '" + pidfile.string() + "'; exec sleep 60"});
        ::_exit(0);
    }
    // Polls for up to about 10 seconds, 500 times 20 ms; zero stands for no pid read yet.
    pid_t child = 0;
    for (int i = 0; i < 500 && child == 0; ++i) {
        std::ifstream f(pidfile);
        if (!(f >> child)) child = 0;
        if (child == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(child, 0);
    ::kill(runner, SIGKILL);
    ::waitpid(runner, nullptr, 0);
    // The sleeper is a grandchild and cannot be waited for here, so its state is polled. SIGKILL
    // gave the runner no chance to clean up, so its child must end without the runner's help.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = dead(child);
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Keeps a surviving sleep from outlasting a failed test.
    if (!gone) ::kill(child, SIGKILL);
    EXPECT_TRUE(gone);
}
