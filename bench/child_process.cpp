#include "child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// An unnamed file for the child's standard error: created, unlinked at once, read back from the
// start once the child is gone (the child's writes move the shared offset).
int error_file() {
    std::string name = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

std::string last_line(int fd) {
    std::string text;
    char buf[4096];
    if (lseek(fd, 0, SEEK_SET) != 0) return text;
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
}

// One started child; `pid` is 0 when it could not be started.
struct Started {
    pid_t pid = 0;
    int errors = -1;
};

Started start(const std::vector<std::string>& args, const ChildSetup& setup) {
    Started s;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy = setup.env;
    std::vector<char*> envp;  // the additions first: a lookup takes the first of a name
    for (auto& e : env_copy) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);

    s.errors = error_file();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (setup.log) {
        // Both output streams go to the log, whose last line is then read back.
        posix_spawn_file_actions_addopen(&actions, 1, setup.log->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (s.errors >= 0) posix_spawn_file_actions_adddup2(&actions, setup.log ? 1 : s.errors, 2);
    else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (setup.cwd) posix_spawn_file_actions_addchdir_np(&actions, setup.cwd->c_str());
    if (posix_spawnp(&s.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) s.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    return s;
}

// Waits for the child; the result's time is left to the caller.
ChildResult finish(const Started& s, const ChildSetup& setup) {
    ChildResult result;
    int status = 0;
    if (s.pid != 0 && waitpid(s.pid, &status, 0) == s.pid) {
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (setup.log) {
            const int fd = open(setup.log->c_str(), O_RDONLY);
            if (fd >= 0) result.last_error_line = last_line(fd), close(fd);
        } else if (s.errors >= 0) {
            result.last_error_line = last_line(s.errors);
        }
    } else if (s.pid == 0) {
        result.last_error_line = "could not start the program";
    }
    if (s.errors >= 0) close(s.errors);
    return result;
}

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

ChildResult run_child(const std::vector<std::string>& args, const ChildSetup& setup) {
    const auto t = Clock::now();
    ChildResult result = finish(start(args, setup), setup);
    result.seconds = since(t);
    return result;
}

ChildResult run_children(const std::vector<std::vector<std::string>>& commands) {
    const auto t = Clock::now();
    std::vector<Started> started;
    for (const auto& c : commands) started.push_back(start(c, {}));
    ChildResult all{true, 0, ""};
    for (const Started& s : started) {
        ChildResult r = finish(s, {});
        if (!r.ok && all.ok) all = r;
    }
    all.seconds = since(t);
    return all;
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

}  // namespace bench
