#pragma once
// The registry of live native runs: each run's project and stop flag, from its start until its
// thread has finished, and the counter that numbers runs 1, 2, 3, ... for the life of the process.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace analysis {

struct RunSlot {
    std::optional<std::string> project_id;
    std::shared_ptr<std::atomic<bool>> stop;
};

namespace runs {

// Each call takes the mutex for one map operation only.
class Registry {
public:
    std::uint64_t next_id() { return next_.fetch_add(1); }
    void insert(std::uint64_t id, RunSlot slot);
    void end(std::uint64_t id);                     // removes the entry, if any
    bool active() const;                            // at least one entry
    void stop(std::uint64_t id);                    // sets its flag; an unknown id is ignored
    bool stop_project(const std::string& project);  // sets the flag of every run of the project
    bool has_project(const std::string& project) const;

    std::atomic<std::uint64_t>& counter() { return next_; }

private:
    mutable std::mutex mu_;
    std::map<std::uint64_t, RunSlot> slots_;
    std::atomic<std::uint64_t> next_{1};
};

extern Registry& RUNS;  // process-wide, never destroyed

}  // namespace runs

extern std::atomic<std::uint64_t>& NEXT_RUN;  // the counter of RUNS

void end_run(std::uint64_t id);  // on RUNS
bool native_run_active();        // on RUNS

}  // namespace analysis
