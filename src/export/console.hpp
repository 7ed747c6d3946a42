#pragma once
// The export's own log lines, "[velmora-export] {line}", on standard output or standard error.
#include <string_view>

namespace exporter::console {

void out(std::string_view line);
void err(std::string_view line);

}  // namespace exporter::console
