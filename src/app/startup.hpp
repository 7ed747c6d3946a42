#pragma once
// Process start-up pieces that need no window.
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "app/app_paths.hpp"

namespace app {

// Writes "{text}" to standard error and ends the process with status 101.
[[noreturn]] void fatal(const std::string& text);

// Makes the data directory private to the user (0700): created so (with any missing parents)
// when missing, tightened when it exists and belongs to the user. Runs before the web view or
// the store write there; failures are left for the database to report.
void keep_data_dir_private(const std::filesystem::path& data_dir);

// True when the data directory is the one of the user's home (XDG_DATA_HOME unset, or naming
// ~/.local/share): the one directory that the session's unique application stands for.
bool uses_default_data_dir(const AppPaths& paths, const EnvLookup& env = process_env);

// The lock file "velmora.lock" in the data directory, held by one process at a time for the
// whole of its life (the descriptors are never closed; a restart's exec and the process's end
// let it go). The file names the holder: "{pid}\n", or "{pid} closing\n" once its window has
// gone and it is only finishing its writes.
class DataDirLock {
public:
    static constexpr const char* FILE_NAME = "velmora.lock";

    // Takes the lock. A holder that is closing is waited for, up to `closing_wait`; any other
    // holder refuses the start with a text for the user. A lock file that cannot be opened at
    // all (a folder the user cannot write) takes nothing and leaves the failure to the database.
    // A start that is refused has written nothing.
    static std::expected<DataDirLock, std::string> acquire(const std::filesystem::path& data_dir,
                                                           std::chrono::milliseconds closing_wait);

    // Notes in the file that this process's window has gone, so that a new start waits for its
    // end instead of refusing.
    void mark_closing() const;

    bool held() const { return lock_fd_ >= 0; }

private:
    DataDirLock(int lock_fd, int write_fd) : lock_fd_(lock_fd), write_fd_(write_fd) {}
    int lock_fd_ = -1;
    int write_fd_ = -1;
};

}  // namespace app
