#include "util/number_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(NumberText, ShortestRoundTripWithoutExponentOrTrailingZero) {
    const std::pair<double, const char*> cases[] = {
        {640, "640"},          {0.1, "0.1"},      {1.5, "1.5"},
        {-2.25, "-2.25"},      {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"},
        {1.0 / 3, "0.3333333333333333"},          {0, "0"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (auto [v, text] : cases) EXPECT_EQ(util::number_text(v), text);
}

}  // namespace
