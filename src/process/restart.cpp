/*
 * Finds the path of the running executable and replaces the process image with it; failures come
 * back as message text.
 */
#include "process/restart.hpp"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "util/os_error.hpp"

namespace process {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> executable_path() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("the running executable cannot be found: " + util::os_error(ec));
    return exe;
}

std::string restart(const fs::path& executable, const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // An empty argv still yields an argv[0], the executable's path.
    std::vector<std::string> copy = argv.empty() ? std::vector<std::string>{executable.string()} : argv;
    for (auto& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    // execv drops unflushed stdio buffers, so they are written first. Descriptors from 3 up are
    // only marked close-on-exec, which keeps them open here if execv fails.
    std::fflush(nullptr);
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execv(executable.c_str(), args.data());
    return "the application cannot restart: " + util::os_error(errno);
}

}  // namespace process
