#pragma once
// Installing a verified update archive over the application folder: the archive is unpacked
// into a staging folder beside it, checked, flushed, and swapped in by rename, so that a failure
// at any step leaves the installed folder as it was.
#include <cerrno>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "updater/unpack.hpp"

namespace updater {

// The file that `cmake --install` writes into the application folder: it marks a folder that
// updates may replace and names what it holds ({"identifier", "version"}).
inline constexpr const char* FOLDER_MARK = "velmora-app.json";

struct FolderMark {
    std::string identifier;
    std::string version;
};
std::expected<FolderMark, std::string> read_folder_mark(const std::filesystem::path& folder);

struct AppFolder {
    std::filesystem::path folder;  // holds the executable
    std::string executable;        // its file name
    std::string identifier;        // "com.velmora.app"
};

// The renames of the swap, renameat2(2) style (answers 0 or an errno value); tests replace it.
using RenameFn = std::function<int(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags)>;
int system_rename(const std::filesystem::path& from, const std::filesystem::path& to, unsigned flags);

// Replaces the application folder with the archive's content, which must be an application
// folder of the same identifier for `version`. Fails when the running copy's folder carries no
// mark (it was not installed from an update archive).
std::expected<void, std::string> install_archive(int fd, const AppFolder& app, const std::string& version,
                                                 const RenameFn& rename = system_rename,
                                                 const UnpackLimits& limits = {});

}  // namespace updater
