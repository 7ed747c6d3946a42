#pragma once
// Restarting the process on the executable it was started from: resolve the path at start-up,
// since after an update has replaced the folder /proc/self/exe names the old, deleted file.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace process {

// The running executable's absolute path, as it is now.
std::expected<std::filesystem::path, std::string> executable_path();

// Replaces the process with `executable` run with `argv` (argv[0] included); descriptors other
// than the standard three do not reach the new image. Returns only on failure.
std::string restart(const std::filesystem::path& executable, const std::vector<std::string>& argv);

}  // namespace process
