#include "lib/velvideo_path.hpp"

#include <optional>

namespace velvideo {
namespace {

std::optional<unsigned char> hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned char>(c - 'A' + 10);
    return std::nullopt;
}

// Length of the valid UTF-8 sequence at bytes[i], or 0 with `bad` set to the length of the
// maximal prefix of a sequence that cannot be completed (at least 1).
std::size_t sequence_length(std::string_view bytes, std::size_t i, std::size_t& bad) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= bytes.size()) return 0;
        const unsigned char b = at(i + k);
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) return 0;
        bad = k + 1;
    }
    return need;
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
    return utf8_lossy(bytes);
}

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

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad = 1;
        const std::size_t len = sequence_length(bytes, i, bad);
        if (len > 0) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            i += bad;
        }
    }
    return out;
}

}  // namespace velvideo
