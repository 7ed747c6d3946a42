#pragma once
// Small text helpers for reading the output of the external programs.
#include <optional>
#include <string>
#include <string_view>

#include "util/utf8.hpp"

namespace exporter {

using util::utf8_lossy;  // program output is read as UTF-8 with U+FFFD for invalid bytes

// Without leading and trailing white space.
std::string_view trim(std::string_view text);

// How a program ended, as the log and error texts show it: the exit status ("1"), or
// "none, ended by a signal".
std::string exit_text(std::optional<int> code);

// The errno value of a file-system failure that a program's output names in the system's own
// words (no space left, quota, file too large, name too long, permission denied, read-only
// file system), or 0 when it names none.
int named_file_error(std::string_view output);

// The last line of a program's output (a CR before the LF dropped), trimmed; empty for none.
std::string last_line(std::string_view text);

}  // namespace exporter
