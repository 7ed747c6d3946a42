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

// How a program ended, as the log and error texts show it: "Some(1)", or "None" after a signal.
std::string exit_text(std::optional<int> code);

// The last line of a program's output (a CR before the LF dropped), trimmed; empty for none.
std::string last_line(std::string_view text);

}  // namespace exporter
