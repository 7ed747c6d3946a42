/*
 * Pins how the optional text of the session override becomes a session count: a whole number is
 * held to the range 1 to 3, and anything else gives no override.
 */
#include "analysis/provider/session_override.hpp"

#include <gtest/gtest.h>

namespace {

using analysis::provider::parse_session_override;

TEST(SessionOverride, ParsesTheVariable) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::uint64_t> sessions;
    };
    // Surrounding white space is dropped, Unicode spaces included. The largest 64-bit value still
    // parses and is cut to 3; one more overflows and is refused.
    const Case cases[] = {
        {" 2 ", 2},
        {"\t2\n", 2},
        {"\u00A02\u3000", 2},
        {"+3", 3},
        {"0", 1},
        {"1", 1},
        {"9", 3},
        {"003", 3},
        {"18446744073709551615", 3},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"-", std::nullopt},
        {"2.5", std::nullopt},
        {"two", std::nullopt},
        {"2 3", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"100000000000000000000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\xff", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_session_override(c.value), c.sessions) << "'" << c.value.value_or("<unset>") << "'";
}

}  // namespace
