/*
 * Keeps pending diagnostic lines in one process-wide list: push_diagnostic appends,
 * take_diagnostic_lines empties it, both under the same mutex.
 */
#include "analysis/provider/diagnostic_lines.hpp"

#include <mutex>

namespace analysis::provider {

namespace {
struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;
};
Lines& lines() {
    static Lines& l = *new Lines;  // never destroyed, like the capture buffer
    return l;
}
}  // namespace

void push_diagnostic(std::string line) {
    auto& l = lines();
    std::lock_guard lock(l.mutex);
    l.lines.push_back(std::move(line));
}

std::vector<std::string> take_diagnostic_lines() {
    auto& l = lines();
    std::vector<std::string> taken;
    std::lock_guard lock(l.mutex);
    // The swap leaves the shared list empty, so each line is handed out once.
    taken.swap(l.lines);
    return taken;
}

}  // namespace analysis::provider
