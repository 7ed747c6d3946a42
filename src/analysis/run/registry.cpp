/*
 * Tracks live runs in one mutex-guarded map and stops them by setting the flag they share with
 * their slot, without touching their threads. A stopped run stays listed, and so counts as active,
 * until end removes its entry.
 */
#include "analysis/run/registry.hpp"

#include <utility>

namespace analysis {
namespace runs {

// Allocated once and never deleted, so a thread still running during process exit can go on using
// it.
Registry& RUNS = *new Registry;

void Registry::insert(std::uint64_t id, RunSlot slot) {
    std::lock_guard<std::mutex> lock(mu_);
    slots_[id] = std::move(slot);
}

void Registry::end(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    slots_.erase(id);
}

bool Registry::active() const {
    std::lock_guard<std::mutex> lock(mu_);
    return !slots_.empty();
}

void Registry::stop(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = slots_.find(id); it != slots_.end() && it->second.stop) it->second.stop->store(true);
}

bool Registry::stop_project(const std::string& project) {
    std::lock_guard<std::mutex> lock(mu_);
    bool found = false;
    for (auto& [id, slot] : slots_) {
        // A slot without a project differs from every string, even an empty one, so it never
        // matches here.
        if (slot.project_id != project) continue;
        found = true;
        if (slot.stop) slot.stop->store(true);
    }
    return found;
}

bool Registry::has_project(const std::string& project) const {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [id, slot] : slots_)
        if (slot.project_id == project) return true;
    return false;
}

}  // namespace runs

// Has to stay below RUNS: globals of one source file are initialized in order, and this one calls
// into the registry.
std::atomic<std::uint64_t>& NEXT_RUN = runs::RUNS.counter();

void end_run(std::uint64_t id) { runs::RUNS.end(id); }
bool native_run_active() { return runs::RUNS.active(); }

}  // namespace analysis
