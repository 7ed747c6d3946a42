/*
 * Decodes Base64-wrapped minisign files into fixed-size keys and signatures, then checks an open
 * file against them. Both parsers take the same path: decode the wrapper, split it into lines,
 * then decode single lines to an exact length before copying bytes out. Verification reads the
 * file by position and needs two signatures to hold, the first over the content and the second
 * over the first signature plus the trusted comment. A caller may rely on the trusted comment only
 * after verify_file has succeeded.
 */
#include "updater/minisign.hpp"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "util/base64.hpp"
#include "util/os_error.hpp"

namespace updater::minisign {

namespace {

constexpr std::string_view UNTRUSTED = "untrusted comment: ";
constexpr std::string_view TRUSTED = "trusted comment: ";

// A final newline adds no empty line, and a carriage return before a newline is dropped:
// "a\r\nb\n" gives "a" and "b". Blank lines in the middle are kept, so line positions stay
// meaningful to the parsers.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// On success there are at least want_lines lines, so callers may index up to want_lines - 1
// without a further check. Extra lines are ignored.
std::expected<std::vector<std::string>, std::string> decode_file(std::string_view base64_file, const char* what,
                                                                 size_t want_lines) {
    auto file = util::base64_decode(base64_file);
    if (!file) return std::unexpected(std::string("the ") + what + " is not Base64: " + file.error());
    auto lines = lines_of(*file);
    if (lines.size() < want_lines || !lines[0].starts_with(UNTRUSTED))
        return std::unexpected(std::string("the ") + what + " is not a minisign file");
    return lines;
}

// The decoded length must match exactly, which keeps the fixed-size memcpy calls of the parsers
// within the buffer.
std::expected<std::string, std::string> decode_line(const std::string& line, size_t size, const char* what) {
    auto bytes = util::base64_decode(line);
    if (!bytes || bytes->size() != size) return std::unexpected(std::string("malformed ") + what);
    return *bytes;
}

void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Only a negative result is a failure; 1 means the library was already initialised. When
        // the throw leaves call_once, the flag stays unset and the next call tries again.
        if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
    });
}

// Reads the whole file from its start in blocks, passing each to `take`.
template <class Take>
std::expected<void, std::string> read_blocks(int fd, Take&& take) {
    std::vector<unsigned char> block(1 << 16);
    off_t offset = 0;
    for (;;) {
        // pread takes its own offset, so the descriptor's position neither matters nor moves. A
        // short read is fine, because the offset advances by what was actually read.
        ssize_t n = ::pread(fd, block.data(), block.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected("the download cannot be read: " + util::os_error(errno));
        if (n == 0) return {};
        take(block.data(), static_cast<size_t>(n));
        offset += n;
    }
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64_file) {
    auto lines = decode_file(base64_file, "update public key", 2);
    if (!lines) return std::unexpected(lines.error());
    // 42 bytes: a 2-byte algorithm tag, the 8-byte key id at offset 2 and the 32-byte key at
    // offset 10.
    auto raw = decode_line((*lines)[1], 42, "update public key");
    if (!raw) return std::unexpected(raw.error());
    if (raw->compare(0, 2, "Ed") != 0) return std::unexpected(std::string("unsupported update public key algorithm"));
    PublicKey k;
    std::memcpy(k.key_id.data(), raw->data() + 2, 8);
    std::memcpy(k.key.data(), raw->data() + 10, 32);
    return k;
}

std::expected<Signature, std::string> parse_signature(std::string_view base64_file) {
    auto lines = decode_file(base64_file, "update signature", 4);
    if (!lines) return std::unexpected(lines.error());
    // 74 bytes: the 2-byte tag, the 8-byte key id and a 64-byte signature.
    auto raw = decode_line((*lines)[1], 74, "update signature");
    if (!raw) return std::unexpected(raw.error());
    Signature s;
    // The two tags differ only in the case of the second letter, so the comparison must stay
    // case-sensitive.
    if (raw->compare(0, 2, "ED") == 0) s.prehashed = true;
    else if (raw->compare(0, 2, "Ed") == 0) s.prehashed = false;
    else return std::unexpected(std::string("unsupported update signature algorithm"));
    std::memcpy(s.key_id.data(), raw->data() + 2, 8);
    std::memcpy(s.signature.data(), raw->data() + 10, 64);
    if (!(*lines)[2].starts_with(TRUSTED))
        return std::unexpected(std::string("the update signature has no trusted comment"));
    s.trusted_comment = (*lines)[2].substr(TRUSTED.size());
    auto global = decode_line((*lines)[3], 64, "update signature");
    if (!global) return std::unexpected(global.error());
    std::memcpy(s.global_signature.data(), global->data(), 64);
    return s;
}

std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& sig, int fd) {
    ensure_sodium();
    // The ids are compared first so that a wrong key gets its own message; a matching id proves
    // nothing until the signatures hold.
    if (key.key_id != sig.key_id)
        return std::unexpected(std::string("the update is signed with another key than the configured one"));
    const std::string failed = "the update's signature does not match its content";
    if (sig.prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        // Hashing block by block keeps memory use constant, whatever the size of the archive.
        auto read = read_blocks(fd, [&](const unsigned char* p, size_t n) { crypto_generichash_update(&state, p, n); });
        if (!read) return std::unexpected(read.error());
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, hash, sizeof hash);
        if (crypto_sign_verify_detached(sig.signature.data(), hash, sizeof hash, key.key.data()) != 0)
            return std::unexpected(failed);
    } else {
        // The legacy form signs the content itself and the verify call needs it in one piece, so
        // the whole file is held in memory.
        std::vector<unsigned char> content;
        auto read = read_blocks(fd, [&](const unsigned char* p, size_t n) { content.insert(content.end(), p, p + n); });
        if (!read) return std::unexpected(read.error());
        if (crypto_sign_verify_detached(sig.signature.data(), content.data(), content.size(), key.key.data()) != 0)
            return std::unexpected(failed);
    }
    // The signed message is the 64 raw signature bytes followed directly by the comment text
    // without its prefix. With the comment "version:1.2.0" that makes 64 + 13 = 77 bytes.
    std::vector<unsigned char> signed_comment(sig.signature.begin(), sig.signature.end());
    signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (crypto_sign_verify_detached(sig.global_signature.data(), signed_comment.data(), signed_comment.size(),
                                    key.key.data()) != 0)
        return std::unexpected(std::string("the update signature's trusted comment has been altered"));
    return {};
}

}  // namespace updater::minisign
