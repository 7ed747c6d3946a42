/*
 * Takes the path out of a request URI, decodes its percent escapes and detects parent-directory
 * segments. The steps are separate functions: has_parent_segment compares literal dots, so an
 * escaped "%2e%2e" is recognised only after decode_path.
 */
#include "lib/velvideo_path.hpp"

#include <optional>

#include "util/utf8.hpp"

namespace velvideo {
namespace {

std::optional<unsigned char> hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return std::nullopt;
}

}  // namespace

std::string_view raw_path(std::string_view uri) {
    std::size_t begin = 0;
    if (auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos &&
                                           uri.find_first_of("/?#") > scheme_end) {
        begin = uri.find_first_of("/?#", scheme_end + 3);
        if (begin == std::string_view::npos) return "/";
    }
    std::string_view rest = uri.substr(begin);
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string_view("/") : rest;
}

std::string decode_path(std::string_view raw) {
    const auto first = raw.find_first_not_of('/');
    raw = first == std::string_view::npos ? std::string_view() : raw.substr(first);
    std::string bytes;
    bytes.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // An incomplete or non-hex escape is kept as it stands. Decoding is a single pass: "%2541"
        // becomes "%41", not "A".
        if (raw[i] == '%' && i + 2 < raw.size()) {
            auto hi = hex_value(raw[i + 1]);
            auto lo = hex_value(raw[i + 2]);
            if (hi && lo) {
                bytes.push_back(static_cast<char>((*hi << 4) | *lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(raw[i]);
    }
    // Converted only once all bytes are gathered, because one character may span several escapes,
    // as in "%C3%A9".
    return util::utf8_lossy(bytes);
}

// Compares whole segments between slashes or backslashes: "a/../b" matches, "a..b" does not.
bool has_parent_segment(std::string_view path) {
    std::size_t begin = 0;
    for (;;) {
        const auto sep = path.find_first_of("/\\", begin);
        if (path.substr(begin, sep == std::string_view::npos ? std::string_view::npos : sep - begin) == "..")
            return true;
        if (sep == std::string_view::npos) return false;
        begin = sep + 1;
    }
}

}  // namespace velvideo
