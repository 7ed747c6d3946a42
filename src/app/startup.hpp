#pragma once
// Process start-up pieces that need no window.
#include <string>

namespace app {

// Writes "{text}" to standard error and ends the process with status 101.
[[noreturn]] void fatal(const std::string& text);

}  // namespace app
