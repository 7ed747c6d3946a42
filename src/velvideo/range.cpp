/*
 * Works out which inclusive span of a file an answer carries, from a Range header value or,
 * without one, from where the moov box was found. Both kinds of result end before total, and
 * send_file takes end - start + 1 as the length.
 */
#include "velvideo/range.hpp"

#include <algorithm>
#include <limits>

namespace velvideo {
namespace {

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > MAX - b ? MAX : a + b; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A decimal unsigned 64-bit number with at most one leading "+".
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so that value cannot wrap: 18446744073709551615 is accepted,
        // but with a last digit of 6 it is refused.
        if (value > (MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t total, Reach reach) {
    value = trim(value);
    constexpr std::string_view prefix = "bytes=";
    if (!value.starts_with(prefix)) return std::nullopt;
    value.remove_prefix(prefix.size());
    value = value.substr(0, value.find(','));
    const auto dash = value.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const auto start = parse_u64(trim(value.substr(0, dash)));
    // A suffix range such as "bytes=-500" has an empty start and ends here.
    if (!start) return std::nullopt;
    const auto end_text = trim(value.substr(dash + 1));
    if (!end_text.empty()) {
        const auto end = parse_u64(end_text);
        if (!end || *end < *start || *end >= total) return std::nullopt;
        return ByteRange{*start, std::min(*end, saturating_add(*start, EXPLICIT_SPAN))};
    }
    // An empty file is tested first, since total - 1 would wrap.
    if (total == 0 || *start > total - 1) return std::nullopt;
    if (reach == Reach::ToEnd) return ByteRange{*start, total - 1};
    // Of 5,000,000 bytes, "bytes=0-" gets 0 to 2,097,151 here, but 0 to 4,999,999 with ToEnd.
    return ByteRange{*start, std::min(total - 1, saturating_add(*start, OPEN_ENDED_SPAN))};
}

ByteRange initial_range(std::optional<std::uint64_t> moov_end, std::uint64_t scan_cap, std::uint64_t total) {
    // scan_cap is a count, hence the - 1, and must be at least 1 when no moov box was found. With
    // moov_end 40,000 and total 1,000,000 the range ends at 105,535.
    std::uint64_t end = moov_end ? saturating_add(*moov_end, MOOV_SLACK) : scan_cap - 1;
    end = std::min({end, INITIAL_LAST, total - 1});
    return ByteRange{0, end};
}

}  // namespace velvideo
