/*
 * Checks that version parsing is strict and that comparison follows semantic version precedence.
 * The parsed parts are read back once, and ordering is tested along one ascending list.
 */
#include "updater/semver.hpp"

#include <gtest/gtest.h>

using updater::compare;
using updater::parse_semver;

TEST(SemVer, ParsesOnlyStrictVersions) {
    for (const char* good : {"0.1.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                             "1.0.0-x.7.z.92", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85"})
        EXPECT_TRUE(parse_semver(good)) << good;
    // The last entry is too large for 64 bits, so an overflowing number must be refused and not
    // wrapped round.
    for (const char* bad :
         {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-01",
          "1.2.3-a..b", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3", "1.2.x", "99999999999999999999.0.0"})
        EXPECT_FALSE(parse_semver(bad)) << bad;
    auto v = parse_semver("1.2.3-rc.1+build");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->patch, 3u);
    // The pre-release part is split at its dots and leaves out "+build", which remains only in
    // text.
    EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->text, "1.2.3-rc.1+build");
}

TEST(SemVer, OrdersByPrecedence) {
    // Each is lower than the next.
    const char* ordered[] = {"0.0.9",      "0.1.0",        "0.1.1",         "0.2.0",
                             "0.10.0",     "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0",      "2.0.0",        "10.0.0"};
    // Each pair is compared both ways, so a wrong sign in either direction shows. Numbers count as
    // numbers: 0.2.0 comes before 0.10.0.
    for (size_t i = 0; i + 1 < std::size(ordered); i++) {
        auto a = *parse_semver(ordered[i]);
        auto b = *parse_semver(ordered[i + 1]);
        EXPECT_LT(compare(a, b), 0) << ordered[i] << " < " << ordered[i + 1];
        EXPECT_GT(compare(b, a), 0) << ordered[i + 1] << " > " << ordered[i];
    }
    // Build metadata takes no part in the order, so these two are equal although their texts
    // differ.
    EXPECT_EQ(compare(*parse_semver("1.2.3+a"), *parse_semver("1.2.3+b")), 0);
}
