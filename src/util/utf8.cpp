#include "util/utf8.hpp"

namespace util {
namespace {

// Length of the well-formed sequence at bytes[i], or 0 when it is ill-formed; `valid_prefix`
// tells how many of its bytes could still begin a sequence (the part one U+FFFD replaces).
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t& valid_prefix) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = at(i);
    valid_prefix = 1;
    if (lead < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= bytes.size()) return 0;
        const unsigned char c = at(i + k);
        const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
        if (!ok) return 0;
        valid_prefix = k + 1;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0, prefix = 0;
    while (i < bytes.size()) {
        const std::size_t len = sequence_at(bytes, i, prefix);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0, prefix = 0;
    while (i < bytes.size()) {
        const std::size_t len = sequence_at(bytes, i, prefix);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            i += prefix;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace util
