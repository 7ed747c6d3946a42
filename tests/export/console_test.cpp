#include "export/console.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

// Runs `write` in a child process whose standard output or standard error is a pipe nobody
// reads any more, and answers how the child ended.
std::string end_of_child_writing_to_closed_pipe(int fd, void (*write)(std::string_view)) {
    pid_t pid = ::fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        int fds[2];
        if (::pipe(fds) != 0) ::_exit(2);
        ::close(fds[0]);
        if (::dup2(fds[1], fd) < 0) ::_exit(3);
        ::signal(SIGPIPE, SIG_DFL);
        write("nobody reads this");
        write("nor this");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

TEST(ConsoleLines, AReaderThatWentAwayCostsTheLineNotTheProcess) {
    EXPECT_EQ(end_of_child_writing_to_closed_pipe(STDOUT_FILENO, exporter::console::out), "exit 0");
    EXPECT_EQ(end_of_child_writing_to_closed_pipe(STDERR_FILENO, exporter::console::err), "exit 0");
}
