/*
 * Resolves a program name to a path, looking first in the folder of the running executable and
 * then through the folders of PATH. sidecar gathers both inputs from the process, and locate
 * decides from its arguments and the file system, so it also works with a given executable path
 * and PATH. If the executable itself can't be found, the search ends there and PATH is not tried.
 */
#include "export/ffmpeg_bin.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <sys/stat.h>

#include "util/os_error.hpp"

namespace ffmpeg_bin {

namespace {

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(util::os_error(ec));
    return p;
}

// The S_ISREG test keeps out directories, which can carry the execute bit too. stat follows links,
// so a link to a program passes.
bool is_program(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> on_path(const std::string& name, const std::string& path_env) {
    std::string_view rest = path_env;
    while (true) {
        std::size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        if (!dir.empty()) {
            std::filesystem::path candidate = std::filesystem::path(dir) / name;
            // Relative entries such as "bin" are passed over, so the result doesn't depend on the
            // current directory.
            if (candidate.is_absolute() && is_program(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        // Steps past the colon: "/a::/b" yields "/a", an empty entry that is skipped, then "/b".
        rest.remove_prefix(colon + 1);
    }
}

}  // namespace

std::expected<std::filesystem::path, std::string> locate(
    const std::expected<std::filesystem::path, std::string>& executable, const std::string& name,
    const std::optional<std::string>& path_env) {
    if (!executable) return std::unexpected("Failed to locate the app executable: " + executable.error());
    std::filesystem::path dir = executable->parent_path();
    if (dir.empty()) return std::unexpected(std::string("The app executable has no parent directory"));
    std::filesystem::path beside = dir / name;
    struct stat st;
    if (::stat(beside.c_str(), &st) == 0) return beside;  // follows links, like the installed layout
    if (path_env)
        if (auto found = on_path(name, *path_env)) return *found;
    return std::unexpected("FFmpeg is missing: " + name + " not found at " + beside.string() +
                           ". The installation is incomplete: reinstall the app.");
}

std::expected<std::filesystem::path, std::string> sidecar(const std::string& name) {
    const char* path = std::getenv("PATH");
    return locate(current_executable(), name, path ? std::optional<std::string>(path) : std::nullopt);
}

}  // namespace ffmpeg_bin
