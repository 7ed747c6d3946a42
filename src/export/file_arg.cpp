/*
 * Builds the "file:" argument from a path, making a relative path absolute against the current
 * directory first.
 */
#include "export/file_arg.hpp"

namespace exporter {

std::string file_arg(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path abs = path.is_absolute() ? path : std::filesystem::absolute(path, ec);
    if (ec) abs = std::filesystem::path("/") / path;
    return "file:" + abs.string();
}

}  // namespace exporter
