#include "util/file_url.hpp"

#include <string_view>
#include <vector>

#include "util/percent_decode.hpp"

namespace util {
namespace {

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The scheme of an absolute URL ("scheme:..."), or empty when the text does not begin with one.
std::string_view scheme_of(std::string_view text) {
    if (text.empty() || !is_alpha(text[0])) return {};
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') return text.substr(0, i);
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// The path of a URL ("/a/b"), percent-decoded first and then with its "." and ".." segments
// resolved the way URL parsers resolve them, so a ".." spelt "..%2F" is resolved as well.
std::string decoded_path(std::string_view path) {
    const std::string decoded = percent_decode(path);
    const std::string_view text(decoded);
    std::vector<std::string_view> segments;
    std::size_t start = 1;  // the path begins with '/'
    for (;;) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view seg = text.substr(start, end - start);
        const bool last = end == text.size();
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
            if (last) segments.emplace_back();
        } else if (seg == ".") {
            if (last) segments.emplace_back();
        } else {
            segments.push_back(seg);
        }
        if (last) break;
        start = end + 1;
    }
    std::string out;
    for (std::string_view seg : segments) {
        out += '/';
        out += seg;
    }
    return out.empty() ? "/" : out;
}

}  // namespace

FileUrl parse_file_url(const std::string& text) {
    if (text.find('\0') != std::string::npos) return NotFileUrl{};
    const std::string_view scheme = scheme_of(text);
    if (!equals_ignoring_case(scheme, "file")) return NotFileUrl{};

    std::string_view rest = std::string_view(text).substr(scheme.size() + 1);
    rest = rest.substr(0, std::min(rest.find_first_of("?#"), rest.size()));  // query and fragment
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view host = rest.substr(0, end);
        if (!host.empty() && !equals_ignoring_case(host, "localhost")) return NotLocalFileUrl{};
        rest.remove_prefix(end);
    }
    if (rest.empty() || rest[0] != '/') return decoded_path("/" + std::string(rest));
    return decoded_path(rest);
}

}  // namespace util
