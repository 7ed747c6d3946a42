#pragma once
// Runs a program with an argument list (no shell) and reports its wall time, exit status and the
// last line it wrote to standard error.
#include <string>
#include <vector>

namespace bench {

struct ChildResult {
    bool ok = false;              // started and exited with status 0
    double seconds = 0;           // wall time from start to exit
    std::string last_error_line;  // of its standard error; empty when it wrote none
};

// `argv[0]` is looked up on PATH. Standard input and output are /dev/null; standard error is kept
// for `last_error_line`.
ChildResult run_child(const std::vector<std::string>& argv);

// The running executable, for re-running this program as a child.
std::string self_path();

}  // namespace bench
