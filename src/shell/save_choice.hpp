#pragma once
// The file a save dialog answers for the name the user chose.
#include <string>

#include "app/json.hpp"

namespace shell {

struct SaveChoice {
    std::string path;
    // The extension was added and a file of that name exists: the dialog confirmed replacing
    // the name the user typed, not this one, so the user is asked again.
    bool ask_replace = false;
};

// The chosen path, with "." and the extension added when its file name has none (an empty
// extension adds nothing).
SaveChoice complete_save_path(const std::string& chosen, const std::string& extension);

// The first extension of the dialog's first filter ({"filters": [{"extensions": [...]}]}), or "".
std::string default_extension(const json& options);

}  // namespace shell
