#pragma once
// Opening and reading the video file behind a request.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "velvideo/handler.hpp"

namespace velvideo {

// An open file descriptor, closed on destruction.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct OpenVideo {
    FileHandle file;
    std::uint64_t size = 0;
};

// Opens a regular file for reading. Anything else (a FIFO, a device, a directory) is refused
// with 403 before it is read, so that no request can block on it.
std::expected<OpenVideo, Response> open_video(const std::string& path);

// The answer to a failed open with the given errno: 404, 403 or 500.
Response open_failure(int err);

// Reads exactly n bytes at offset; the error is "Seek failure: {}" or "Read failure: {}".
std::expected<void, std::string> read_exact(int fd, std::uint64_t offset, char* out, std::size_t n);

// Reads up to n bytes from the start of the file at path into a zero-filled buffer of n bytes;
// failures leave the rest zero.
std::string read_head(const std::string& path, std::size_t n);

}  // namespace velvideo
