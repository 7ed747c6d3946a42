/*
 * Checks the arithmetic that picks which bytes of a file to send. parse_range reads a Range header
 * against the file size, once with its default reach and once with Reach::ToEnd, and initial_range
 * sizes the first answer when there is no range to follow. Ends are inclusive throughout, and
 * sizes near the 64-bit limit show that sums don't wrap around.
 */
#include "velvideo/range.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace {

using velvideo::ByteRange;
using velvideo::Reach;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t MIB = 1024 * 1024;

struct RangeCase {
    std::string value;
    std::uint64_t total;
    std::optional<ByteRange> capped;  // the scheme's own limits
    std::optional<ByteRange> to_end;  // open-ended ranges run to the end of the file
};

TEST(VelvideoRange, ParsesTheFirstRangeOfAHeader) {
    // Stands for a refused range, whether malformed or outside the file.
    const std::optional<ByteRange> none;
    // An open-ended range gets 2 MiB by default: from 100 it ends at 100 + 2,097,152 - 1 =
    // 2,097,251. An explicit one is cut to 16 MiB in both modes, since ToEnd lifts only the
    // open-ended limit. A single plus sign before a number is accepted, a suffix range such as
    // "bytes=-500" is not, and anything after the first comma is ignored, even "x".
    const RangeCase cases[] = {
        {"bytes=0-15", 1000, ByteRange{0, 15}, ByteRange{0, 15}},
        {"bytes=0-999", 1000, ByteRange{0, 999}, ByteRange{0, 999}},
        {"bytes=0-1000", 1000, none, none},  // an end past the file is refused, not clamped
        {"bytes=100-", 10'000'000, ByteRange{100, 2'097'251}, ByteRange{100, 9'999'999}},
        {"bytes=9999999-", 10'000'000, ByteRange{9'999'999, 9'999'999}, ByteRange{9'999'999, 9'999'999}},
        {"bytes=10000000-", 10'000'000, none, none},
        {"bytes=0-33554431", 100 * MIB, ByteRange{0, 16'777'215}, ByteRange{0, 16'777'215}},
        {"bytes=-500", 1000, none, none},
        {"bytes=5-3", 1000, none, none},
        {"bytes=a-9", 1000, none, none},
        {"bytes=5-9x", 1000, none, none},
        {"items=0-9", 1000, none, none},
        {"Bytes=0-9", 1000, none, none},
        {"bytes=5", 1000, none, none},
        {" bytes= 5 - 9 ", 1000, ByteRange{5, 9}, ByteRange{5, 9}},
        {"\tbytes=5-9\t", 1000, ByteRange{5, 9}, ByteRange{5, 9}},
        {"bytes=+5-9", 1000, ByteRange{5, 9}, ByteRange{5, 9}},
        {"bytes=5-+9", 1000, ByteRange{5, 9}, ByteRange{5, 9}},
        {"bytes=++5-9", 1000, none, none},
        {"bytes=+-9", 1000, none, none},
        {"bytes=0-9, 20-29", 1000, ByteRange{0, 9}, ByteRange{0, 9}},
        {"bytes=0-9,x", 1000, ByteRange{0, 9}, ByteRange{0, 9}},
        {"bytes=18446744073709551616-", MAX, none, none},  // beyond 64 bits
        {"bytes=0-", 0, none, none},
        // Sums past 64 bits saturate before the minimum is taken.
        {"bytes=18446744073709551000-", MAX, ByteRange{18446744073709551000u, MAX - 1},
         ByteRange{18446744073709551000u, MAX - 1}},
        {"bytes=18446744073709551000-18446744073709551614", MAX,
         ByteRange{18446744073709551000u, 18446744073709551614u},
         ByteRange{18446744073709551000u, 18446744073709551614u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.value + "\" of " + std::to_string(c.total));
        EXPECT_EQ(velvideo::parse_range(c.value, c.total), c.capped);
        EXPECT_EQ(velvideo::parse_range(c.value, c.total, Reach::ToEnd), c.to_end);
    }
}

TEST(VelvideoRange, SizesTheFirstAnswer) {
    struct Case {
        std::optional<std::uint64_t> moov_end;
        std::uint64_t scan_cap, total, end;
    };
    // With a known moov_end the answer reaches 65,536 bytes beyond it: 300,024 + 65,536 - 1 =
    // 365,559. Without one, scan_cap sets the length. The file size and 16 MiB then bound the
    // result, so 1000 in a 3000-byte file ends at 2999.
    const Case cases[] = {
        {300'024, 8 * MIB, 50'000'000, 365'559},
        {std::nullopt, 8 * MIB, 50'000'000, 8 * MIB - 1},
        {std::nullopt, 3000, 3000, 2999},
        {1000, 3000, 3000, 2999},                             // never past the file
        {4'000'000'008, 8 * MIB, 5'000'000'000, 16'777'215},  // never past 16 MiB
        {MAX - 10, 8 * MIB, MAX, 16'777'215},                 // the slack saturates
    };
    for (const auto& c : cases) {
        // The parentheses around ByteRange are needed because the preprocessor would otherwise
        // split the macro's arguments at the comma inside the braces.
        EXPECT_EQ(velvideo::initial_range(c.moov_end, c.scan_cap, c.total), (ByteRange{0, c.end}));
    }
}

}  // namespace
