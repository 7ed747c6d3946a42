#pragma once
// Small text helpers for reading the output of the external programs.
#include <optional>
#include <string>
#include <string_view>

namespace exporter {

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Without leading and trailing white space.
std::string_view trim(std::string_view text);

// How a program ended, as the log and error texts show it: "Some(1)", or "None" after a signal.
std::string exit_text(std::optional<int> code);

// The last line of a program's output (a CR before the LF dropped), trimmed; empty for none.
std::string last_line(std::string_view text);

}  // namespace exporter
