#include "util/base64.hpp"

#include <sodium.h>

#include <cstdint>

namespace util {
namespace {

constexpr int VARIANT = sodium_base64_VARIANT_ORIGINAL;

int symbol_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::string invalid_symbol(std::size_t offset, unsigned char c) {
    return "Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + ".";
}

// Why a text is not canonical Base64. Every group but the last must be four alphabet symbols;
// the last holds two to four symbols, then padding up to four characters.
std::string describe_refusal(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t n = text.size();
    const std::size_t rem = n % 4;
    // A single stray byte at the very end (such as a line break) is named first.
    if (rem == 1 && at(n - 1) != '=' && symbol_value(at(n - 1)) < 0) return invalid_symbol(n - 1, at(n - 1));

    std::size_t body = n - rem;
    body = rem == 0 ? (body >= 4 ? body - 4 : 0) : body;
    for (std::size_t i = 0; i < body; ++i)
        if (symbol_value(at(i)) < 0) return invalid_symbol(i, at(i));

    std::size_t symbols = 0, padding = 0, first_pad = 0;
    std::uint32_t bits = 0;
    unsigned char last = 0;
    for (std::size_t k = 0; body + k < n; ++k) {
        const unsigned char c = at(body + k);
        if (c == '=') {
            if (k < 2) return invalid_symbol(body + k, c);
            if (padding == 0) first_pad = k;
            ++padding;
            continue;
        }
        if (padding > 0) return invalid_symbol(body + first_pad, '=');
        const int v = symbol_value(c);
        if (v < 0) return invalid_symbol(body + k, c);
        bits |= static_cast<std::uint32_t>(v) << (26 - 6 * symbols);
        last = c;
        ++symbols;
    }
    if (n > 0 && symbols < 2) return "Invalid input length: " + std::to_string(body + symbols);
    if ((symbols + padding) % 4 != 0) return "Invalid padding";
    const std::size_t whole_bytes = symbols * 6 / 8;
    const std::uint32_t unused = ~std::uint32_t{0} >> (whole_bytes * 8);
    if ((bits & unused) != 0)
        return "Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(body + symbols - 1) + ".";
    return "Invalid padding";
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), VARIANT), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      VARIANT);
    out.pop_back();  // the terminating NUL
    return out;
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    // libsodium takes some bytes outside the alphabet (0x80 and up read as "/"): refuse them first.
    for (char c : text)
        if (c != '=' && symbol_value(static_cast<unsigned char>(c)) < 0) return std::unexpected(describe_refusal(text));
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                          &len, nullptr, VARIANT) != 0)
        return std::unexpected(describe_refusal(text));
    out.resize(len);
    return out;
}

}  // namespace util
