/*
 * Condenses an external program's exit status and output into short text, or into an errno value
 * matched by the system's wording.
 */
#include "export/text.hpp"

#include <cerrno>
#include <cstring>

namespace exporter {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    // Still a view into the caller's characters, which must outlive it.
    return text;
}

std::string exit_text(std::optional<int> code) { return code ? std::to_string(*code) : "none, ended by a signal"; }

int named_file_error(std::string_view output) {
    // Compares with strerror's text, so the output must use the same wording; with several
    // matches, list order decides.
    for (int e : {ENOSPC, EDQUOT, EFBIG, ENAMETOOLONG, EACCES, EPERM, EROFS})
        if (output.find(std::strerror(e)) != std::string_view::npos) return e;
    return 0;
}

std::string last_line(std::string_view text) {
    // Lines end at a line feed; a final line feed does not start another line.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // "a\nb\r\n" gives "b", while "a\n\n" gives an empty line.
    std::size_t at = text.rfind('\n');
    std::string_view line = at == std::string_view::npos ? text : text.substr(at + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(trim(line));
}

}  // namespace exporter
