/*
 * Opens video files, checks them and reads spans of them through an owning descriptor.
 * open_video() reports failures as finished HTTP answers, while read_exact() returns a message
 * that the caller wraps. read_head() works apart from both: it opens the path itself and reports
 * no failure.
 */
#include "velvideo/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "util/os_error.hpp"
#include "velvideo/answers.hpp"

namespace velvideo {

// Closes the descriptor held so far before taking over the other one, so assigning an empty handle
// closes a file early. The self-check keeps a handle from closing and then losing its own
// descriptor.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// plan_request() also calls this with ENOENT for a path that cannot name a file, so both cases
// look the same to the client.
Response open_failure(int err) {
    if (err == ENOENT) return text_answer(404, "Not Found");
    if (err == EACCES || err == EPERM) return text_answer(403, "Forbidden");
    return text_answer(500, "Read failure: " + util::os_error(err));
}

std::expected<OpenVideo, Response> open_video(const std::string& path) {
    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return std::unexpected(open_failure(errno));
    struct stat st {};
    // Type and size come from the open descriptor, not the path, so they describe the very file
    // that will be read even if the path is replaced meanwhile.
    if (::fstat(file.get(), &st) != 0)
        return std::unexpected(text_answer(500, "Metadata failure: " + util::os_error(errno)));
    if (!S_ISREG(st.st_mode)) return std::unexpected(text_answer(403, "Forbidden"));
    const int flags = ::fcntl(file.get(), F_GETFL);
    // The flag was needed only for the open. If the flags cannot be read, the file is served with
    // it still set.
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return OpenVideo{std::move(file), static_cast<std::uint64_t>(st.st_size)};
}

// Moves the descriptor's file offset, so two threads must not read through the same descriptor at
// once. On an error, part of the buffer may already be written.
std::expected<void, std::string> read_exact(int fd, std::uint64_t offset, char* out, std::size_t n) {
    constexpr auto max_offset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
    // A larger offset would turn negative in the cast to off_t, so it is refused with the error
    // lseek would give for a negative position.
    if (offset > max_offset) return std::unexpected("Seek failure: " + util::os_error(EINVAL));
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return std::unexpected("Seek failure: " + util::os_error(errno));
    std::size_t done = 0;
    // read() may deliver less than asked, so the loop goes on from the bytes already stored.
    while (done < n) {
        const ssize_t got = ::read(fd, out + done, n - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected("Read failure: " + util::os_error(errno));
        }
        // The file ended early, for instance because it shrank after its size was taken.
        if (got == 0) return std::unexpected(std::string("Read failure: failed to fill whole buffer"));
        done += static_cast<std::size_t>(got);
    }
    return {};
}

std::string read_head(const std::string& path, std::size_t n) {
    std::string buffer(n, '\0');
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return buffer;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(file.get(), buffer.data() + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        // End of file and errors end the loop alike. The buffer keeps its n bytes, so the caller
        // cannot tell from its length how much was read.
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return buffer;
}

}  // namespace velvideo
