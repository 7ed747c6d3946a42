/*
 * Recognises containers by their leading bytes and walks box headers to find where moov ends. Both
 * functions look only at bytes already in memory, so what they find depends on how much the caller
 * read.
 */
#include "velvideo/media.hpp"

#include <limits>

namespace velvideo {
namespace {

std::uint64_t big_endian(std::string_view bytes, std::size_t pos, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[pos + i]);
    return value;
}

}  // namespace

std::string sniff_content_type(std::string_view b) {
    if (b.size() < 4) return "application/octet-stream";
    if (b.size() >= 12 && b.substr(4, 4) == "ftyp") {
        const auto brand = b.substr(8, 4);
        if (brand == "qt  " || brand.starts_with("3gp")) return "video/quicktime";
        return "video/mp4";
    }
    if (b.substr(0, 4) == "\x1A\x45\xDF\xA3") return "video/x-matroska";
    if (b.substr(0, 4) == "RIFF" && b.size() >= 12 && b.substr(8, 4) == "AVI ") return "video/x-msvideo";
    if (b.substr(0, 4) == "moov") return "video/quicktime";
    return "application/octet-stream";
}

std::optional<std::uint64_t> find_moov_end(std::string_view head) {
    const std::uint64_t cap = head.size();
    std::uint64_t pos = 0;
    while (pos + 8 <= cap) {
        std::uint64_t size = big_endian(head, pos, 4);
        std::uint64_t header = 8;
        // A 32-bit size of 1 means that the real size follows in 8 more bytes.
        if (size == 1) {
            if (pos + 16 > cap) break;
            size = big_endian(head, pos + 8, 8);
            header = 16;
        }
        // A box of size 0 runs to the end of the file, so no box follows it.
        if (size == 0 || size < header) break;
        if (size > std::numeric_limits<std::uint64_t>::max() - pos) break;
        // The result may lie beyond head: a moov of 5000 bytes after a 32-byte ftyp gives 5032,
        // even if only 4096 bytes were read.
        if (head.substr(pos + 4, 4) == "moov") return pos + size;
        pos += size;
        if (pos > cap) break;
    }
    return std::nullopt;
}

}  // namespace velvideo
