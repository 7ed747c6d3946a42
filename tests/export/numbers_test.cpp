/*
 * Table tests for three number helpers: dividing a fraction text, reading a bit rate, and rounding
 * a double to an unsigned 64-bit integer. The parsers answer nullopt for text they refuse, while
 * the rounding has an answer for every input, NaN and infinity included.
 */
#include "export/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using exporter::parse_bit_rate;
using exporter::parse_fraction;

TEST(ParseFraction, DividesOrGivesNothing) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // A zero denominator of either sign gives nothing, and so do a missing slash, a second slash
    // and a leading space. Exponents and infinities are read as numbers.
    const Case cases[] = {
        {"30000/1001", 30000.0 / 1001.0},
        {"25/1", 25.0},
        {"0/0", std::nullopt},
        {"30", std::nullopt},
        {"30/-0", std::nullopt},
        {" 30/1", std::nullopt},
        {"30/1/2", std::nullopt},
        {"1e1/4", 2.5},
        {"-inf/1", -std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_fraction(c.text), c.want) << c.text;
    // NaN never equals itself, so it cannot sit in the table above.
    auto nan = parse_fraction("nan/1");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ParseBitRate, TakesOnlyAPlusAndDigitsWithinRange) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> want;
    };
    // The largest 64-bit value is accepted and the next one refused, not clamped.
    const Case cases[] = {
        {"128000", 128000},
        {"+128000", 128000},
        {"0", 0},
        {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616", std::nullopt},
        {"128 000", std::nullopt},
        {"-1", std::nullopt},
        {"N/A", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_bit_rate(c.text), c.want) << c.text;
}

TEST(RoundToU64, RoundsHalvesAwayFromZeroAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Out-of-range input is clamped here: -3 becomes 0 and 1e30 the maximum. NaN becomes 0.
    const std::pair<double, std::uint64_t> cases[] = {
        {0.25, 0},
        {0.5, 1},
        {2.5, 3},
        {6905094.905, 6905095},
        {-3.0, 0},
        {nan, 0},
        {1e30, std::numeric_limits<std::uint64_t>::max()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(exporter::round_to_u64(in), want) << in;
}
