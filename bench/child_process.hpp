#pragma once
// Runs programs with argument lists (no shell) and reports their wall time, exit status and the
// last line they wrote to standard error.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct ChildResult {
    bool ok = false;              // started and exited with status 0
    double seconds = 0;           // wall time from start to exit
    std::string last_error_line;  // of its standard error; empty when it wrote none
};

// Where a child runs and what it gets besides the argument list.
struct ChildSetup {
    std::optional<std::filesystem::path> cwd;
    std::vector<std::string> env;              // "NAME=value", over this process's environment
    std::optional<std::filesystem::path> log;  // standard output and error go here too (truncated first)
};

// `argv[0]` is looked up on PATH. Standard input and output are /dev/null (unless `log`);
// standard error is kept for `last_error_line`.
ChildResult run_child(const std::vector<std::string>& argv, const ChildSetup& setup = {});

// Starts every command at once and waits for all of them: `seconds` is the wall time until the
// last one ended, `ok` whether all succeeded, `last_error_line` that of the first that failed.
ChildResult run_children(const std::vector<std::vector<std::string>>& commands);

// The running executable, for re-running this program as a child.
std::string self_path();

}  // namespace bench
