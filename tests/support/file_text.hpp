#pragma once
// Whole-file text for test fixtures and checks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testing_support {

// Reads a whole file ("" when missing).
inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Writes the text as the whole file, creating its folder when missing.
inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace testing_support
