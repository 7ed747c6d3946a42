/*
 * Derives a dialog's first folder and file name from a path; nothing is created, and a failed
 * folder check counts as no folder.
 */
#include "shell/dialog_start.hpp"

#include <filesystem>
#include <system_error>

namespace shell {

DialogStart dialog_start(const std::string& default_path, bool save) {
    namespace fs = std::filesystem;
    DialogStart start;
    if (default_path.empty()) return start;
    std::error_code ec;
    fs::path path(default_path);
    if (fs::is_directory(path, ec)) {
        start.folder = path.string();
        return start;
    }
    // For a save to "/home/new.mp4" the folder is "/home", if it exists, and the name "new.mp4".
    if (path.is_absolute() && fs::is_directory(path.parent_path(), ec)) start.folder = path.parent_path().string();
    if (save && path.has_filename()) start.name = path.filename().string();
    return start;
}

}  // namespace shell
