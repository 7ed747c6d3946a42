#pragma once
// Bringing a video or another file into a project's workspace folder.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_paths.hpp"

namespace store {

// rename(2) or a stand-in with its contract (0, or -1 with errno set).
using RenameFn = int (*)(const char* from, const char* to);

// Moves the file at `path` (a path or a local "file:" URL) into the project folder as
// "video.<lower-case extension>" ("video.mp4" without one) and answers the new path. The new file
// is in place before older "video.*" entries go, so a failed move leaves the old video. Anything
// but a regular file is refused: "Failed to import video: {path} is not a regular file".
std::expected<std::string, std::string> import_video(const app::AppPaths& paths, const std::string& project_id,
                                                     const std::string& path, RenameFn rename_file = nullptr);

// Copies `src_path` into the project folder under its own name ("video.mp4" when it has none),
// replacing an earlier copy; the source stays. Answers the copy's path.
std::expected<std::string, std::string> copy_file_to_workspace(const app::AppPaths& paths,
                                                               const std::string& project_id,
                                                               const std::string& src_path);

// The last normal component of a path ("." components and trailing separators skipped); none
// for "/", "", "." or a path ending in "..".
std::optional<std::string> last_path_component(std::string_view path);
// The part of a file name after its last dot; none without a dot or when the only dot leads.
std::optional<std::string> file_extension(std::string_view name);
// The name without its last extension.
std::string file_stem(std::string_view name);

}  // namespace store
