#pragma once
// Runs a program with an argument list (no shell) and reports its wall time, exit status and
// peak resident memory.
#include <string>
#include <vector>

namespace bench {

struct ChildResult {
    bool ok = false;       // started and exited with status 0
    double seconds = 0;    // wall time from start to exit
    long peak_rss_kib = 0; // the child's peak resident set (ru_maxrss)
};

// `argv[0]` is looked up on PATH. Standard input is /dev/null; standard output and error go to
// /dev/null unless `quiet` is false.
ChildResult run_child(const std::vector<std::string>& argv, bool quiet = true);

// The running executable, for re-running this program as a child.
std::string self_path();

}  // namespace bench
