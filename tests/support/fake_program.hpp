#pragma once
// Executable shell scripts standing in for external programs in tests.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/file_text.hpp"

namespace testing_support {

// Writes "#!/bin/sh" and the body to path and makes it executable.
inline std::filesystem::path write_program(const std::filesystem::path& path, const std::string& body) {
    std::filesystem::create_directories(path.parent_path());
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << "#!/bin/sh\n" << body;
        if (!f) throw std::runtime_error("cannot write " + path.string());
    }
    ::chmod(path.c_str(), 0755);
    return path;
}

// A stand-in that runs `body` and then hands over to the `real` program with the same arguments
// (unless the body ended it); with a `log`, it first appends its arguments there as one line.
inline std::filesystem::path wrap_program(const std::filesystem::path& path, const std::filesystem::path& real,
                                          const std::string& body, const std::filesystem::path& log = {}) {
    std::string logging = log.empty() ? "" : "echo \"$*\" >> '" + log.string() + "'\n";
    return write_program(path, logging + body + "\nexec '" + real.string() + "' \"$@\"\n");
}

}  // namespace testing_support
