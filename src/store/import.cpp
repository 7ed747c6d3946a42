/*
 * Brings a file into a project's folder, by moving it for an import or copying it for the
 * workspace. import_video resolves a file URL to a path, moves the file to the name "video" plus
 * its lowercased extension, and then clears out earlier imports. copy_file_to_workspace leaves the
 * source in place and keeps its file name where it can. The path helpers work on text alone and
 * never touch the disk.
 */
#include "store/import.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "store/common.hpp"
#include "util/file_io.hpp"
#include "util/file_url.hpp"
#include "util/os_error.hpp"
#include "util/utf8.hpp"

namespace store {
namespace fs = std::filesystem;
namespace {

// What a path with an embedded NUL is refused with; such a text names no file.
constexpr const char* NUL_IN_PATH = "file name contained an unexpected NUL byte";

// Needed because the system calls take C strings: they would stop at the NUL and act on a shorter,
// different path.
bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Changes ASCII letters only, so the result does not depend on the locale and multi-byte UTF-8
// characters stay intact.
std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Removes every entry whose stem is "video", except `keep` (the imported file).
void remove_older_imports(const fs::path& dir, const fs::path& keep) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    // Names are collected first and unlinked after the loop, since it is unspecified whether an
    // iterator notices changes made to the directory meanwhile. With video.mp4 kept, video.mov
    // goes, but video.old.mp4 stays because its stem is "video.old".
    std::vector<fs::path> doomed;
    while (it != fs::directory_iterator()) {
        const fs::path entry = it->path();
        if (file_stem(entry.filename().native()) == "video" && entry.filename() != keep.filename())
            doomed.push_back(entry);
        it.increment(ec);
        if (ec) break;
    }
    for (const fs::path& entry : doomed) (void)::unlink(entry.c_str());  // a directory named "video" stays
}

}  // namespace

// Empty and "." parts are skipped, so "/a/b/" and "/a/b/." both give "b". A path ending in "..",
// or one with no real part such as "/", gives null.
std::optional<std::string> last_path_component(std::string_view path) {
    std::optional<std::string_view> last;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (!last || *last == "..") return std::nullopt;
    return std::string(*last);
}

// A leading dot does not start an extension: ".hidden" gives null. "clip.tar.gz" gives "gz", and
// "clip." gives an empty string rather than null, which callers must allow for.
std::optional<std::string> file_extension(std::string_view name) {
    if (name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return std::string(name.substr(dot + 1));
}

// Splits at the same dot as file_extension: "clip.tar.gz" gives "clip.tar", while ".hidden" is
// returned whole.
std::string file_stem(std::string_view name) {
    if (name == "..") return std::string(name);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::expected<std::string, std::string> import_video(const app::AppPaths& paths, const std::string& project_id,
                                                     const std::string& path, RenameFn rename_file) {
    if (!rename_file) rename_file = ::rename;
    std::string source = path;
    const util::FileUrl url = util::parse_file_url(path);
    if (std::holds_alternative<util::NotLocalFileUrl>(url)) return std::unexpected("Invalid video URL: " + path);
    // Text that is not a file URL matches neither branch and is used as a path unchanged.
    if (const auto* local = std::get_if<std::string>(&url)) source = *local;

    // "CLIP.MOV" becomes "mov"; a name with no extension, an empty one or one that is not UTF-8
    // keeps "mp4".
    std::string ext = "mp4";
    if (auto name = last_path_component(source)) {
        auto found = file_extension(*name);
        if (found && !found->empty() && util::is_valid_utf8(*found)) ext = ascii_lower(*found);
    }

    auto dir = create_project_dir(paths, project_id);
    if (!dir) return std::unexpected(prefixed("Failed to create project folder", dir.error()));
    const fs::path dest = *dir / ("video." + ext);
    const fs::path from(source);
    if (has_nul(source)) return std::unexpected(prefixed("Failed to import video", NUL_IN_PATH));
    // Only a video file moves in: a folder or a device would leave its place and be deleted with
    // the project later.
    if (struct stat st{}; ::stat(from.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return std::unexpected(prefixed("Failed to import video", source + " is not a regular file"));
    // When the source already is the destination there is nothing to move. Going on could reach
    // the copy fallback, whose unlink would delete the file just imported.
    if (util::same_file(from, dest)) return util::utf8_lossy(dest.native());

    if (rename_file(from.c_str(), dest.c_str()) != 0) {
        // Across volumes (or whenever the move is refused): a copy through a temporary name.
        auto copied = util::copy_file_replacing(from, dest);
        if (!copied) return std::unexpected(prefixed("Failed to import video", copied.error()));
        (void)::unlink(from.c_str());
    }
    // Runs only once the new file is in place, so a failed import does not remove earlier ones.
    remove_older_imports(*dir, dest);
    return util::utf8_lossy(dest.native());
}

std::expected<std::string, std::string> copy_file_to_workspace(const app::AppPaths& paths,
                                                               const std::string& project_id,
                                                               const std::string& src_path) {
    auto dir = create_project_dir(paths, project_id);
    if (!dir) return std::unexpected(prefixed("Failed to create project dir", dir.error()));
    std::string name = "video.mp4";
    // "/a/clip.mov" is stored as "clip.mov"; a path without a usable UTF-8 name falls back to
    // "video.mp4".
    if (auto last = last_path_component(src_path); last && util::is_valid_utf8(*last)) name = *last;
    const fs::path dest = *dir / name;
    const fs::path from(src_path);
    if (has_nul(src_path)) return std::unexpected(prefixed("Failed to copy file", NUL_IN_PATH));
    // copy_file reports an error when both paths are the same file, so this case is answered as a
    // success beforehand.
    if (util::same_file(from, dest)) return util::utf8_lossy(dest.native());
    std::error_code ec;
    fs::copy_file(from, dest, fs::copy_options::overwrite_existing, ec);
    if (ec) return std::unexpected(prefixed("Failed to copy file", util::os_error(ec)));
    return util::utf8_lossy(dest.native());
}

}  // namespace store
