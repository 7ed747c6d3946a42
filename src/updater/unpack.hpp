#pragma once
// Unpacking a .tar.gz update archive into an empty folder: only regular files, folders and
// symbolic links that stay inside the tree; no absolute paths, no "..", no hard links or
// device files, no second entry for one path; set-id bits dropped, folders kept open to their
// owner (rwx). Everything written is flushed to the disk.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace updater {

struct UnpackLimits {
    std::uint64_t max_bytes = 4ull << 30;  // content of all files together
    std::size_t max_entries = 100000;
};

// Reads the archive from the descriptor's start.
std::expected<void, std::string> unpack_tar_gz(int fd, const std::filesystem::path& folder,
                                               const UnpackLimits& limits = {});

// The entry's path relative to the folder ("./a/b" gives "a/b", "." gives ""), or an error when
// it is absolute or climbs out of it.
std::expected<std::string, std::string> entry_path(const std::string& name);

// True when a symbolic link at `entry` (relative to the folder) with this target stays inside it:
// a relative target whose ".." components all come first and do not climb above the folder.
bool link_stays_inside(const std::string& entry, const std::string& target);

}  // namespace updater
