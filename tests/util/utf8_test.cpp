/*
 * Checks UTF-8 validation and the repair of broken text against one table, running both functions
 * on every row.
 */
#include "util/utf8.hpp"

#include <gtest/gtest.h>

TEST(Utf8, ValidityAndLossyReplacement) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string lossy;
    };
    // The replacement character U+FFFD in UTF-8. Impossible bytes each get one, so "\xC0\xAF"
    // gives two, while a sequence merely cut short gives one in all.
    const std::string r = "\xEF\xBF\xBD";
    const std::vector<Case> cases{
        {"plain /tmp/clip.mp4", true, "plain /tmp/clip.mp4"},
        {"caf\xC3\xA9 \xF0\x9F\x8F\x93", true, "caf\xC3\xA9 \xF0\x9F\x8F\x93"},
        {"a\xFF"
         "b",
         false, "a" + r + "b"},
        {"\xC0\xAF", false, r + r},          // overlong
        {"\xED\xA0\x80", false, r + r + r},  // surrogate
        {"\xE2\x82", false, r},              // truncated sequence: one replacement
        {"\xE2\x82x", false, r + "x"},
        {"\xF4\x90\x80\x80", false, r + r + r + r},  // past U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(util::is_valid_utf8(c.bytes), c.valid);
        EXPECT_EQ(util::utf8_lossy(c.bytes), c.lossy);
    }
}
