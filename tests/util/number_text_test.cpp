/*
 * Checks how numbers are written as text and read back, with a decimal point whatever the
 * process's locale says. Tables cover the usual and the odd values, and the last test repeats some
 * of them under a locale that uses a comma.
 */
#include "util/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/comma_locale.hpp"

namespace {

TEST(NumberText, ShortestRoundTripWithoutExponentOrTrailingZero) {
    // Shortest means the fewest digits that read back as the same double, so a third needs
    // sixteen.
    const std::pair<double, const char*> cases[] = {
        {640, "640"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {1e-7, "0.0000001"},
        {1e21, "1000000000000000000000"},
        {1.0 / 3, "0.3333333333333333"},
        {0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(util::number_text(v), text);
}

TEST(Fixed, DecimalsAsAsked) {
    EXPECT_EQ(util::fixed_text(12.5, 6), "12.500000");
    EXPECT_EQ(util::fixed_text(-2, 3), "-2.000");
    // The double nearest to 0.0005 lies slightly above it, so this is no tie and rounds up.
    EXPECT_EQ(util::fixed_text(0.0005, 3), "0.001");
}

TEST(ParseDecimal, FollowsTheStrictFloatGrammar) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // Too large a number gives infinity, not a failure, while spaces, hexadecimal and unfinished
    // exponents are refused.
    const Case cases[] = {
        {"2.002", 2.002},      {"+1.5", 1.5},
        {"-0.25", -0.25},      {"1.", 1.0},
        {".5", 0.5},           {"1e3", 1000.0},
        {"1E-2", 0.01},        {"inf", inf},
        {"-Infinity", -inf},   {"INF", inf},
        {"1e400", inf},        {"", std::nullopt},
        {".", std::nullopt},   {" 1", std::nullopt},
        {"1 ", std::nullopt},  {"0x10", std::nullopt},
        {"1e", std::nullopt},  {"e5", std::nullopt},
        {"+", std::nullopt},   {"N/A", std::nullopt},
        {"1,5", std::nullopt}, {"infinit", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(util::parse_decimal(c.text), c.want) << c.text;
    // Tested apart because NaN is not equal to itself.
    auto nan = util::parse_decimal("NaN");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(NumberText, WritesAndReadsAPointUnderACommaDecimalLocale) {
    testing_support::CommaLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    // 1.25 is exact in binary, so this is a true tie, and it goes to the even digit.
    EXPECT_EQ(util::fixed_text(1.25, 1), "1.2");
    EXPECT_EQ(util::fixed_text(0.0005, 3), "0.001");
    EXPECT_EQ(util::number_text(2.5), "2.5");
    EXPECT_EQ(util::parse_decimal("0.7"), 0.7);
    EXPECT_EQ(util::parse_decimal("0,7"), std::nullopt);
    // Plain widening of 0.7f would give about 0.69999999; the result must be the double nearest to
    // the decimal text.
    EXPECT_EQ(util::float_as_written(0.7f), 0.7);
}

}  // namespace
