#pragma once
// Files for the video streaming tests, made by code: byte patterns, ISO BMFF boxes, sparse
// files, and short videos written by the ffmpeg program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace velvideo_fixtures {

// The process's working directory moved to `dir` while this lives.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(before_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path before_;
};

// n bytes whose values depend on their offset, so a wrong offset shows.
inline std::string pattern(std::size_t n, std::size_t seed = 0) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i + seed) * 131 % 251);
    return out;
}

inline std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string be64(std::uint64_t v) {
    return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v));
}

// The header of a box with a 32-bit size.
inline std::string box(std::uint32_t size, const char* type) { return be32(size) + type; }

// An "ftyp" box of 24 bytes with the given major brand.
inline std::string ftyp(const char* brand = "isom") { return box(24, "ftyp") + brand + be32(0x200) + "isom" + "mp41"; }

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file of `size` bytes that starts with `head` and is otherwise a hole; `tail` sits at its end.
inline void write_sparse(const std::filesystem::path& path, std::uint64_t size, const std::string& head,
                         const std::string& tail = {}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::pwrite(fd, head.data(), head.size(), 0);
    if (!tail.empty()) (void)!::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size()));
    (void)!::ftruncate(fd, static_cast<off_t>(size));
    ::close(fd);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the ffmpeg program with the given arguments (after "-v error -y"); true when it succeeded.
inline bool run_ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A two-second test-pattern video with enough data that its media outweighs the moov slack.
inline bool make_video(const std::filesystem::path& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-f",    "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v",
                                     "mpeg4", "-q:v",  "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(path.string());
    return run_ffmpeg(args);
}

// The URL the page builds for a file: the whole path percent-encoded as one component.
inline std::string video_url(const std::string& path, const std::string& base = "http://velvideo.localhost") {
    static const char* hex = "0123456789ABCDEF";
    std::string out = base + "/";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace velvideo_fixtures
