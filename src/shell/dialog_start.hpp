#pragma once
// Where a file dialog opens for the page's default path.
#include <optional>
#include <string>

namespace shell {

struct DialogStart {
    std::optional<std::string> folder;  // the folder shown first
    std::optional<std::string> name;    // the file name proposed for saving
};

// An existing folder opens itself. Otherwise the path's folder is shown when the path is
// absolute and that folder exists, and a save dialog proposes the path's file name. A bare file
// name only proposes the name: the dialog keeps its own starting folder.
DialogStart dialog_start(const std::string& default_path, bool save);

}  // namespace shell
