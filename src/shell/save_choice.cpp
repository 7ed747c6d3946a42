/*
 * Completes the name chosen in a save dialog with an extension taken from the dialog's options,
 * and tells whether the completed name is already taken.
 */
#include "shell/save_choice.hpp"

#include <filesystem>
#include <system_error>

namespace shell {

SaveChoice complete_save_path(const std::string& chosen, const std::string& extension) {
    namespace fs = std::filesystem;
    fs::path path(chosen);
    // With mp4, /tmp/clip goes on to become /tmp/clip.mp4, while /tmp/v1.2 counts as having the
    // extension .2 and stays as typed.
    if (extension.empty() || !path.has_filename() || path.has_extension()) return {chosen, false};
    std::string completed = chosen + "." + extension;
    std::error_code ec;
    // The link itself is examined, so a dangling link counts as an existing file too.
    return {completed, fs::exists(fs::symlink_status(completed, ec))};
}

std::string default_extension(const json& options) {
    if (!options.is_object() || !options.contains("filters") || !options["filters"].is_array()) return "";
    const json& filters = options["filters"];
    if (filters.empty() || !filters[0].is_object() || !filters[0].contains("extensions")) return "";
    const json& extensions = filters[0]["extensions"];
    if (!extensions.is_array() || extensions.empty() || !extensions[0].is_string()) return "";
    return extensions[0].get<std::string>();
}

}  // namespace shell
