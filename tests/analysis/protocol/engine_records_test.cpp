#include "analysis/protocol/engine_records.hpp"

#include <gtest/gtest.h>

#include "support/comma_locale.hpp"

namespace {

// Reference scores reach the page as the float's own shortest decimal, also where the desktop
// writes decimals with a comma.
TEST(EngineRecords, ReferenceScoresKeepTheirValueUnderACommaDecimalLocale) {
    testing_support::CommaLocale comma;
    REQUIRE_COMMA_LOCALE(comma);
    analysis::NativeBenchmark benchmark;
    benchmark.provider = "CPU";
    benchmark.throughput = 12.5;
    benchmark.reference = {{3, 0.7f}, {0, 0.125f}};
    EXPECT_EQ(app::dump_json(analysis::to_json(benchmark)),
              R"({"provider":"CPU","sessions":1,"throughput":12.5,"benchmarked":false,)"
              R"("reference":[{"query":3,"score":0.7},{"query":0,"score":0.125}]})");
}

}  // namespace
