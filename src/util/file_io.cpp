/*
 * Reads whole files and replaces files by way of a temporary sibling, reporting failures as text
 * built from errno or an error_code. Both replacing functions reserve a name through
 * create_temporary, fill that file and rename it over the target. The sibling shares the target's
 * folder because rename(2) swaps names atomically only within one file system. Once the temporary
 * exists, a reported error unlinks it first.
 */
#include "util/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>

#include "util/os_error.hpp"

namespace util {
namespace fs = std::filesystem;
namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now; the error of close(2) matters for writes.
    int close() {
        // Forgetting the number even when close fails keeps the destructor from closing it again,
        // when it may already belong to another open file.
        int rc = 0;
        if (fd_ >= 0) rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

std::unexpected<std::string> errno_error() { return std::unexpected(os_error(errno)); }

// A fresh name beside `path`, hidden, that no other writer uses.
fs::path temporary_beside(const fs::path& path) {
    // The counter separates calls within the process, across threads too, and the pid separates
    // processes. With pid 42, seed 8 and n 1, "a.txt" becomes ".a.txt.42-9-1.tmp".
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    const unsigned n = counter.fetch_add(1);
    return path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(seed ^ n) + "-" + std::to_string(n) + ".tmp");
}

std::expected<void, std::string> write_all(int fd, std::string_view content) {
    std::size_t done = 0;
    while (done < content.size()) {
        // A write may be short: if 4 of 10 bytes go out, the next pass sends the remaining 6 from
        // offset 4.
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Opens a new temporary file beside `path` with the given permission bits.
std::expected<std::pair<int, fs::path>, std::string> create_temporary(const fs::path& path, mode_t mode) {
    for (;;) {
        fs::path tmp = temporary_beside(path);
        // O_EXCL refuses an existing name, so a file already there is never opened; EEXIST just
        // leads to another name.
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return std::pair{fd, tmp};
        if (errno != EEXIST) return errno_error();
    }
}

}  // namespace

std::expected<std::string, std::string> read_file(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return errno_error();
    std::string out;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno_error();
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::expected<void, std::string> write_file_replacing(const fs::path& path, std::string_view content) {
    // The umask trims this mode: 022 gives 0644.
    auto tmp = create_temporary(path, 0666);
    if (!tmp) return std::unexpected(tmp.error());
    Fd fd(tmp->first);
    const fs::path& tmp_path = tmp->second;
    auto fail = [&](std::string err) -> std::expected<void, std::string> {
        fd.close();
        ::unlink(tmp_path.c_str());
        return std::unexpected(std::move(err));
    };
    if (auto w = write_all(fd.get(), content); !w) return fail(w.error());
    // Close can report a delayed write error, so it must succeed before the rename. The error text
    // is built before fail runs, whose own calls may change errno.
    if (fd.close() != 0) return fail(os_error(errno));
    if (::rename(tmp_path.c_str(), path.c_str()) != 0) return fail(os_error(errno));
    return {};
}

std::expected<void, std::string> copy_file_replacing(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return errno_error();
    // Refused before a temporary is created.
    if (S_ISDIR(st.st_mode)) return std::unexpected(os_error(EISDIR));
    auto tmp = create_temporary(to, 0600);
    if (!tmp) return std::unexpected(tmp.error());
    ::close(tmp->first);
    const fs::path& tmp_path = tmp->second;
    std::error_code ec;
    // The temporary already exists, so without overwrite_existing the copy would fail.
    fs::copy_file(from, tmp_path, fs::copy_options::overwrite_existing, ec);  // also copies the mode
    if (ec) {
        ::unlink(tmp_path.c_str());
        return std::unexpected(os_error(ec));
    }
    if (::rename(tmp_path.c_str(), to.c_str()) != 0) {
        // Saved first because unlink may overwrite errno.
        const int err = errno;
        ::unlink(tmp_path.c_str());
        return std::unexpected(os_error(err));
    }
    return {};
}

bool has_metadata(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool same_file(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    // Inode numbers are unique only within a device, hence both comparisons; a path that cannot be
    // examined matches nothing.
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace util
