#pragma once
// Local paths given either as a path or as a "file:" URL.
#include <string>
#include <variant>

namespace util {

struct NotFileUrl {};       // not an absolute URL, or one with another scheme: the text is a path
struct NotLocalFileUrl {};  // a file URL naming a host other than "localhost"
using FileUrl = std::variant<NotFileUrl, NotLocalFileUrl, std::string>;

// Classifies `text`; for a local file URL (no host, or "localhost") the answer is its path with
// percent-escapes decoded, then "." and ".." segments resolved, query and fragment dropped.
FileUrl parse_file_url(const std::string& text);

}  // namespace util
