/*
 * Holds the error wording, directory creation, file removal and transaction cleanup that store
 * commands share.
 */
#include "store/common.hpp"

#include <unistd.h>

#include <cerrno>

#include "store/paths.hpp"
#include "util/log.hpp"
#include "util/os_error.hpp"

namespace store {
namespace fs = std::filesystem;

std::string prefixed(std::string_view prefix, std::string_view error) {
    std::string out(prefix);
    out += ": ";
    out += error;
    return out;
}

std::expected<fs::path, std::string> create_project_dir(const app::AppPaths& paths, std::string_view id) {
    auto dir = get_project_dir(paths, id);
    if (!dir) return dir;
    std::error_code ec;
    fs::create_directories(*dir, ec);
    if (ec) return std::unexpected(util::os_error(ec));
    return dir;
}

void remove_file_or_warn(const fs::path& path) {
    if (::unlink(path.c_str()) == 0) return;
    // Saved at once, since building the message and logging may overwrite errno.
    const int err = errno;
    if (err == ENOENT) return;
    util::log::warn("app_lib", "Failed to remove " + path.string() + ": " + util::os_error(err));
}

void rollback(sqlite3* conn) {
    // SQLite rolls back by itself on some errors, such as a full disk; autocommit is then on again
    // and another ROLLBACK would fail.
    if (!sqlite3_get_autocommit(conn)) (void)exec_batch(conn, "ROLLBACK");
}

}  // namespace store
