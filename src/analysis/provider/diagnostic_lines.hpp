#pragma once
// The process-wide list of "[DIAG]" lines waiting to be sent to a run's log.
#include <string>
#include <vector>

namespace analysis::provider {

void push_diagnostic(std::string line);
std::vector<std::string> take_diagnostic_lines();  // every line since the last take, in order

}  // namespace analysis::provider
