#include "export/console.hpp"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace exporter::console {

namespace {
std::mutex mu;

// SIGPIPE is held back in this thread while the line is written, and one that the write raised
// is taken off again, so a reader that went away costs the line and never the process.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~PipeSignalHeld() {
        if (!was_pending_) {
            timespec now{0, 0};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipe_, before_;
    bool was_pending_ = false;
};

void write_line(std::FILE* to, std::string_view line) {
    std::string text = "[velmora-export] ";
    text.append(line);
    text.push_back('\n');
    std::lock_guard<std::mutex> lock(mu);
    PipeSignalHeld held;
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
    std::clearerr(to);
}
}  // namespace

void out(std::string_view line) { write_line(stdout, line); }
void err(std::string_view line) { write_line(stderr, line); }

}  // namespace exporter::console
