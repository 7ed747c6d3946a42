/*
 * Turns a request URI into a file path and checks that path. raw_path() cuts out the encoded path,
 * decode_path() decodes it, and the two checks expect the decoded result, because an encoded ".."
 * or NUL shows only then.
 */
#include "velvideo/path.hpp"

#include "util/percent_decode.hpp"
#include "util/utf8.hpp"

namespace velvideo {

std::string_view raw_path(std::string_view uri) {
    std::size_t begin = 0;
    if (auto scheme_end = uri.find("://");
        scheme_end != std::string_view::npos && uri.find_first_of("/?#") > scheme_end) {
        begin = uri.find_first_of("/?#", scheme_end + 3);
        if (begin == std::string_view::npos) return "/";
    }
    std::string_view rest = uri.substr(begin);
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string_view("/") : rest;
}

// Slashes are stripped before decoding, so an encoded leading slash survives: "/%2Fvideos%2Fa.mp4"
// gives "/videos/a.mp4", while "/videos/a.mp4" gives the relative "videos/a.mp4", which
// names_a_file() refuses.
std::string decode_path(std::string_view raw) {
    const auto first = raw.find_first_not_of('/');
    raw = first == std::string_view::npos ? std::string_view() : raw.substr(first);
    return util::utf8_lossy(util::percent_decode(raw));
}

bool names_a_file(std::string_view path) { return path.starts_with('/') && path.find('\0') == std::string_view::npos; }

bool has_parent_segment(std::string_view path) {
    std::size_t begin = 0;
    for (;;) {
        const auto sep = path.find_first_of("/\\", begin);
        // Whole segments are compared, so "a/../b" matches and "a/..b" does not.
        if (path.substr(begin, sep == std::string_view::npos ? std::string_view::npos : sep - begin) == "..")
            return true;
        if (sep == std::string_view::npos) return false;
        // After a trailing separator begin equals the size, which substr still accepts; the last
        // segment is then empty.
        begin = sep + 1;
    }
}

}  // namespace velvideo
