/*
 * Prepares the data directory and makes sure one process at a time uses it. The lock itself is an
 * flock on a file in that directory, released by the kernel with the descriptor; the text in the
 * file only tells a competing start who holds it and whether to wait. The directory should exist
 * before the lock is acquired, since a lock file that cannot be opened yields an object that holds
 * nothing.
 */
#include "app/startup.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace app {

namespace fs = std::filesystem;

void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // _Exit runs no destructors or exit handlers and need not flush streams, hence the explicit
    // flush before it.
    std::_Exit(101);
}

void keep_data_dir_private(const fs::path& data_dir) {
    constexpr mode_t PRIVATE = 0700;
    struct stat st {};
    if (::stat(data_dir.c_str(), &st) != 0) {
        std::error_code ignored;
        // Missing parents get the default permissions; only the last directory is made 0700.
        fs::create_directories(data_dir.parent_path(), ignored);
        ::mkdir(data_dir.c_str(), PRIVATE);  // the umask cannot add bits
        return;
    }
    // The mask includes the setuid, setgid and sticky bits, so 02700 is also reset to 0700.
    // Another user's directory is left alone.
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != PRIVATE)
        ::chmod(data_dir.c_str(), PRIVATE);
}

// Resolves the paths again with XDG_DATA_HOME hidden and compares the results as text: "." and
// ".." are folded, symbolic links are not followed.
bool uses_default_data_dir(const AppPaths& paths, const EnvLookup& env) {
    auto defaults = resolve_app_paths([&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "XDG_DATA_HOME") return std::nullopt;
        return env(name);
    });
    return defaults && defaults->data_dir.lexically_normal() == paths.data_dir.lexically_normal();
}

namespace {

struct Holder {
    std::string pid;  // empty when the file names none
    bool closing = false;
};

// "4242 closing" gives pid 4242 and closing true; an empty or unreadable file gives no pid and
// closing false.
Holder read_holder(int fd) {
    char buf[64] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string_view text(buf, n > 0 ? static_cast<size_t>(n) : 0);
    Holder h;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') digits++;
    h.pid = std::string(text.substr(0, digits));
    h.closing = text.substr(digits).starts_with(" closing");
    return h;
}

void write_holder(int fd, bool closing) {
    std::string text = std::to_string(::getpid()) + (closing ? " closing\n" : "\n");
    // Writing before truncating means the file is never empty in between. With "42" written over
    // "1234567", the leftover "4567" stands on a second line until cut off, and read_holder stops
    // at the line break.
    if (::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()))
        (void)::ftruncate(fd, static_cast<off_t>(text.size()));
}

}  // namespace

std::expected<DataDirLock, std::string> DataDirLock::acquire(const fs::path& data_dir,
                                                             std::chrono::milliseconds closing_wait) {
    const fs::path path = data_dir / FILE_NAME;
    // Opened for reading first: a start that is refused must not write in the folder.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Another start created the file between the two opens; its file is used.
        if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) return DataDirLock(-1, -1);
    const auto deadline = std::chrono::steady_clock::now() + closing_wait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK) {  // a file system without locks: nothing to hold
            ::close(fd);
            return DataDirLock(-1, -1);
        }
        Holder holder = read_holder(fd);
        // The holder is read anew each round. One that is not closing refuses the start at once,
        // and a closing_wait of zero refuses on the first failed try.
        if (!holder.closing || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            std::string who = holder.pid.empty() ? "" : " (process " + holder.pid + ")";
            return std::unexpected("Velmora Studio is already running on the data folder " + data_dir.string() + who +
                                   "; only one instance can use it at a time");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Opened only once the lock is held, so a refused start leaves the holder's text untouched. If
    // this fails the lock still stands, but the file is not updated and mark_closing() does
    // nothing.
    int write_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (write_fd >= 0) write_holder(write_fd, false);
    return DataDirLock(fd, write_fd);
}

// Changes only the text; the lock stays held, so a waiting start gets in when this process lets go
// of the descriptor.
void DataDirLock::mark_closing() const {
    if (write_fd_ >= 0) write_holder(write_fd_, true);
}

}  // namespace app
