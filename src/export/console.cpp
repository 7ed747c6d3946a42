#include "export/console.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace exporter::console {

namespace {
std::mutex mu;

void write_line(std::FILE* to, std::string_view line) {
    std::string text = "[velmora-export] ";
    text.append(line);
    text.push_back('\n');
    std::lock_guard<std::mutex> lock(mu);
    std::fwrite(text.data(), 1, text.size(), to);
    std::fflush(to);
}
}  // namespace

void out(std::string_view line) { write_line(stdout, line); }
void err(std::string_view line) { write_line(stderr, line); }

}  // namespace exporter::console
