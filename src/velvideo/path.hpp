#pragma once
// The file path a velvideo URL names: the URL's path, percent-decoded.
#include <string>
#include <string_view>

namespace velvideo {

// The URI's path in its raw (percent-encoded) form, without query or fragment; "/" when the URI
// has none.
std::string_view raw_path(std::string_view uri);

// Removes every leading "/", percent-decodes byte by byte ("%" without two hex digits stays
// literal) and replaces each invalid UTF-8 sequence with U+FFFD.
std::string decode_path(std::string_view raw);

// True when a piece of the path between "/" or "\" separators is exactly "..".
bool has_parent_segment(std::string_view path);

// True for a decoded path that can name a file: absolute and without NUL. (A NUL would cut the
// name short at the system call; a relative path would resolve against the working directory.)
bool names_a_file(std::string_view path);

}  // namespace velvideo
