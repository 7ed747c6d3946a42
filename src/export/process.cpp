/*
 * Runs a program without a shell, collects the output asked for and waits for its end. run_process
 * prepares the arguments and pipes, forks, and learns through a report pipe whether the exec
 * worked. Only then does drain read the output until both pipes close, after which wait_child
 * reaps the process; this order keeps a child with much output from blocking on a full pipe. Both
 * of these watch the optional cancel flag and kill the child when it is set.
 */
#include "export/process.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/os_error.hpp"

extern char** environ;

namespace exporter {

namespace {

// Owns one descriptor and closes it on destruction or reset, with -1 meaning none. Copying is
// disabled because two owners would close the same number twice.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read, write;
};

bool make_pipe(Pipe& p) {
    int fds[2];
    // Close-on-exec is set as the pipe is created, so a program started by another thread at that
    // moment cannot inherit an end and hold it open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    p.read.reset(fds[0]);
    p.write.reset(fds[1]);
    return true;
}

// Only async-signal-safe calls from here until exec: the parent has other threads.
[[noreturn]] void child_main(const char* program, char* const* argv, pid_t parent, int null_fd, int out_fd, int err_fd,
                             int report_fd) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers only a parent that dies after the prctl call; this comparison
    // catches one that died before it.
    if (::getppid() != parent) ::_exit(127);  // the parent is gone already
    // The signal mask and ignored signals survive an exec, so both are put back to defaults for
    // the new program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    // The copies made by dup2 do not carry close-on-exec, so they stay open in the new program.
    if (::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
        int e = errno;
        (void)!::write(report_fd, &e, sizeof e);
        ::_exit(127);
    }
    // Every other descriptor stays with the parent; the report pipe closes on a good exec.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execve(program, argv, environ);
    // execve returns only when it has failed.
    int e = errno;
    (void)!::write(report_fd, &e, sizeof e);
    ::_exit(127);
}

// Reads both pipes until they close, polling now and then for the cancel request.
void drain(int out_fd, int err_fd, std::string& out, std::string& err, pid_t pid, const std::atomic<bool>* cancel) {
    struct Source {
        int fd;
        std::string* into;
    };
    // An output that is not captured arrives as -1 and is left out of the poll. With neither
    // captured, drain returns at once and wait_child alone watches for the cancel.
    Source sources[2] = {{out_fd, &out}, {err_fd, &err}};
    bool killed = false;
    char buf[65536];
    for (;;) {
        pollfd fds[2];
        int n = 0;
        Source* active[2];
        for (auto& s : sources)
            if (s.fd >= 0) {
                fds[n] = {s.fd, POLLIN, 0};
                active[n++] = &s;
            }
        if (n == 0) return;
        // While a cancel is still possible, poll wakes at least every 50 ms to look at the flag.
        // After the kill it waits without limit for the pipes to close.
        int timeout = cancel && !killed ? 50 : -1;
        int r = ::poll(fds, static_cast<nfds_t>(n), timeout);
        if (r < 0 && errno != EINTR) return;
        if (cancel && !killed && cancel->load()) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (r <= 0) continue;
        for (int k = 0; k < n; ++k) {
            // A hang-up without data also sets revents; the read then returns 0 and retires the
            // source.
            if (fds[k].revents == 0) continue;
            ssize_t got = ::read(active[k]->fd, buf, sizeof buf);
            if (got > 0) {
                active[k]->into->append(buf, static_cast<std::size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                active[k]->fd = -1;  // closed; the Fd owner closes it
            }
        }
    }
}

// The wait status, or nothing when the child's end cannot be learnt (it was reaped elsewhere).
std::optional<int> wait_child(pid_t pid, const std::atomic<bool>* cancel) {
    int status = 0;
    bool killed = false;
    for (;;) {
        // The wait returns at once only while a cancel is possible, so a result of 0 implies that
        // cancel is not null. After the kill the wait blocks until the child is reaped.
        pid_t r = ::waitpid(pid, &status, cancel && !killed ? WNOHANG : 0);
        if (r == pid) return status;
        if (r < 0 && errno != EINTR) return std::nullopt;
        if (r == 0) {
            if (cancel->load()) {
                ::kill(pid, SIGKILL);
                killed = true;
            } else {
                ::usleep(20000);
            }
        }
    }
}

}  // namespace

std::expected<ProcessResult, std::string> run_process(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      const ProcessOptions& options) {
    std::string prog = program.string();
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.push_back(prog);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into storage, which must not change from here on. All of this is built
    // before the fork because the child may not allocate memory.
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    Fd null_fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (null_fd.get() < 0) return std::unexpected(util::os_error(errno));
    Pipe out_pipe, err_pipe, report;
    bool capture_out = options.out == Output::Capture, capture_err = options.err == Output::Capture;
    if ((capture_out && !make_pipe(out_pipe)) || (capture_err && !make_pipe(err_pipe)) || !make_pipe(report))
        return std::unexpected(util::os_error(errno));

    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(util::os_error(errno));
    if (pid == 0)
        child_main(prog.c_str(), argv.data(), parent, null_fd.get(), capture_out ? out_pipe.write.get() : null_fd.get(),
                   capture_err ? err_pipe.write.get() : null_fd.get(), report.write.get());

    // The parent must drop its own write ends, or the reads below would never see the end of the
    // pipes.
    out_pipe.write.reset();
    err_pipe.write.reset();
    report.write.reset();

    // The report pipe carries an errno only when the child could not exec.
    int child_errno = 0;
    ssize_t got;
    do {
        got = ::read(report.read.get(), &child_errno, sizeof child_errno);
    } while (got < 0 && errno == EINTR);
    // A good exec closes the pipe and the read gives 0 bytes. A full errno means the program never
    // ran, for example ENOENT for a missing file; the child is then reaped so that no zombie
    // stays.
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        return std::unexpected(util::os_error(child_errno));
    }

    ProcessResult result;
    drain(out_pipe.read.get(), err_pipe.read.get(), result.out, result.err, pid, options.cancel);
    auto status = wait_child(pid, options.cancel);
    // A child ended by a signal, as after a cancel, has no exit status, so exit_code keeps its
    // initial value.
    if (status && WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
    return result;
}

}  // namespace exporter
