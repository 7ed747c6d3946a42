#pragma once
// Runs an external program from an argument list (never through a shell) and waits for it.
// Standard input is /dev/null; standard output and standard error are either /dev/null or
// captured, both read at the same time so that a chatty program can never block on a full pipe.
// The child is killed when the thread that started it goes away, and on request.
#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace exporter {

enum class Output { Discard, Capture };

struct ProcessOptions {
    Output out = Output::Discard;
    Output err = Output::Discard;
    // When set and it becomes true, the child is killed (SIGKILL) and the run ends.
    const std::atomic<bool>* cancel = nullptr;
};

struct ProcessResult {
    std::optional<int> exit_code;  // absent when a signal ended the program (or its end is unknown)
    std::string out;               // raw bytes, empty unless captured
    std::string err;
    bool success() const { return exit_code == 0; }
};

// The error is the system's description of why the program could not be started,
// "{message} (os error {n})".
std::expected<ProcessResult, std::string> run_process(const std::filesystem::path& program,
                                                      const std::vector<std::string>& args,
                                                      const ProcessOptions& options = {});

}  // namespace exporter
