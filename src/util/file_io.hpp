#pragma once
// Whole-file reads and replacing writes with the operating system's error texts
// ("{message} (os error {n})").
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace util {

// The whole content of a file.
std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// Replaces the file's content: writes a temporary file in the same folder and renames it over
// the old one, so a failure leaves either the old content or the new one, never a part.
std::expected<void, std::string> write_file_replacing(const std::filesystem::path& path, std::string_view content);

// Copies `from` to a temporary file beside `to` (content and permission bits) and renames it
// over `to`; on failure nothing is left at `to` that was not there before.
std::expected<void, std::string> copy_file_replacing(const std::filesystem::path& from,
                                                     const std::filesystem::path& to);

// True when the path's metadata can be read (symbolic links followed).
bool has_metadata(const std::filesystem::path& path);

// True when both paths exist and name the same file (same device and inode).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace util
