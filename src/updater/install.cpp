#include "updater/install.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include "app/json.hpp"
#include "util/file_io.hpp"
#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace updater {

namespace fs = std::filesystem;

namespace {

void sync_folder(const fs::path& folder) {
    util::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());
}

// Removes a staged or old application folder. Its folders first get owner rwx (an older version
// may have installed read-only ones, whose content could not be removed otherwise); what still
// cannot be removed is answered as a text.
std::optional<std::string> remove_tree(const fs::path& path) {
    std::error_code ec;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IRWXU);
        for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                ::chmod(it->path().c_str(), (st.st_mode & 07777) | S_IRWXU);
        }
    }
    ec.clear();
    fs::remove_all(path, ec);
    if (!ec) return std::nullopt;
    return "the folder " + path.string() + " cannot be removed: " + util::os_error(ec);
}

// A leftover after a successful install cannot change its outcome; it is said on stderr.
void report_leftover(const std::optional<std::string>& problem) {
    if (problem) std::fprintf(stderr, "[updater] %s\n", problem->c_str());
}

// Checks that the unpacked folder is an application folder of this identifier and version.
std::expected<void, std::string> check_unpacked(const fs::path& staging, const AppFolder& app,
                                                const std::string& version) {
    auto mark = read_folder_mark(staging);
    std::string wrong = "the update archive is not a Velmora application folder of version " + version;
    if (!mark || mark->identifier != app.identifier || mark->version != version) return std::unexpected(wrong);
    struct stat st {};
    fs::path exe = staging / app.executable;
    if (::lstat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return std::unexpected(wrong + " (no executable " + app.executable + ")");
    return {};
}

// Without an exchanging rename: the old folder moves aside, the new one takes its place, and the
// old one comes back when that fails.
std::expected<void, std::string> swap_in_two_steps(const fs::path& staging, const fs::path& folder,
                                                   const RenameFn& rename) {
    fs::path aside = staging.string() + ".old";
    if (int e = rename(folder, aside, 0))
        return std::unexpected("the installed folder cannot be moved aside: " + util::os_error(e));
    if (int e = rename(staging, folder, 0)) {
        int back = rename(aside, folder, 0);
        return std::unexpected("the new version cannot take the installed folder's place: " + util::os_error(e) +
                               (back ? "; the installed folder stays at " + aside.string() : std::string()));
    }
    report_leftover(remove_tree(aside));
    return {};
}

}  // namespace

std::expected<FolderMark, std::string> read_folder_mark(const fs::path& folder) {
    auto text = util::read_file(folder / FOLDER_MARK);
    if (!text) return std::unexpected(text.error());
    // Parsing without exceptions gives a discarded value for bad text, which is_object then
    // refuses.
    json j = json::parse(*text, nullptr, false);
    if (!j.is_object() || !j.contains("identifier") || !j["identifier"].is_string() || !j.contains("version") ||
        !j["version"].is_string())
        return std::unexpected(std::string(FOLDER_MARK) + " is malformed");
    return FolderMark{j["identifier"].get<std::string>(), j["version"].get<std::string>()};
}

int system_rename(const fs::path& from, const fs::path& to, unsigned flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
}

std::expected<void, std::string> install_archive(int fd, const AppFolder& app, const std::string& version,
                                                 const RenameFn& rename, const UnpackLimits& limits) {
    auto mark = read_folder_mark(app.folder);
    if (!mark || mark->identifier != app.identifier)
        return std::unexpected("this copy of Velmora was not installed from an update archive (" + app.folder.string() +
                               "); install the new version by hand");

    fs::path parent = app.folder.parent_path();
    std::string pattern = (parent / ("." + app.folder.filename().string() + ".update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected("no staging folder can be made in " + parent.string() + ": " + util::os_error(errno));
    fs::path staging = pattern;
    struct stat st {};
    if (::stat(app.folder.c_str(), &st) == 0) ::chmod(staging.c_str(), st.st_mode & 0777);

    auto staged = unpack_tar_gz(fd, staging, limits);
    if (staged) staged = check_unpacked(staging, app, version);
    if (!staged) {
        auto left = remove_tree(staging);
        return std::unexpected(staged.error() + (left ? "; " + *left : std::string()));
    }
    sync_folder(parent);

    std::expected<void, std::string> swapped;
    int e = rename(staging, app.folder, RENAME_EXCHANGE);
    if (e == EINVAL || e == ENOSYS || e == ENOTSUP) {
        swapped = swap_in_two_steps(staging, app.folder, rename);
    } else if (e != 0) {
        swapped = std::unexpected("the new version cannot replace the installed folder: " + util::os_error(e));
    }
    // The old copy after an exchange, the unused new one after a failure.
    auto left = remove_tree(staging);
    sync_folder(parent);
    if (!swapped) return std::unexpected(swapped.error() + (left ? "; " + *left : std::string()));
    report_leftover(left);
    return swapped;
}

}  // namespace updater
