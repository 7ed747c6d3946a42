/*
 * Checks that base64 decoding accepts exactly one spelling for each byte string and reports the
 * first fault with its symbol and offset. One table feeds a single loop that decodes each text,
 * compares bytes or error, and encodes good results back.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

namespace {

// The middle field depends on ok: the decoded bytes when true, the exact error text when false.
struct Case {
    std::string text;
    std::string bytes_or_error;
    bool ok;
};

}  // namespace

TEST(Base64, StrictStandardDecoding) {
    // 76 is a multiple of four, so the line is valid by itself and the line break at offset 76 is
    // the first fault.
    const std::string line(76, 'A');
    const std::vector<Case> cases{
        {"", "", true},
        {"QQ==", "A", true},
        {"QUI=", "AB", true},
        {"QUJD", "ABC", true},
        {"+/+/", "\xfb\xff\xbf", true},
        {"AAEC/w==", std::string("\x00\x01\x02\xff", 4), true},
        {"QR==", "Invalid last symbol 82, offset 1.", false},
        {"QUJ=", "Invalid last symbol 74, offset 2.", false},
        {"QQ=", "Invalid padding", false},
        {"QQ", "Invalid padding", false},
        {"QUI", "Invalid padding", false},
        {"QQ===", "Invalid symbol 61, offset 2.", false},
        {"QUJD====", "Invalid symbol 61, offset 4.", false},
        {"Q", "Invalid input length: 1", false},
        {"QUJDQ", "Invalid input length: 5", false},
        {"QQ==QUJD", "Invalid symbol 61, offset 2.", false},
        {"Q=Q=", "Invalid symbol 61, offset 1.", false},
        {"QQ=A", "Invalid symbol 61, offset 2.", false},
        {"QUJD\n", "Invalid symbol 10, offset 4.", false},
        {line + "\n" + line, "Invalid symbol 10, offset 76.", false},
        {"QU JD", "Invalid symbol 32, offset 2.", false},
        {"QUJD-_==", "Invalid symbol 45, offset 4.", false},
        // Found by fuzzing: libsodium 1.0.18 reads every byte from 0x80 up as "/".
        {"Y\x91"
         "A=",
         "Invalid symbol 145, offset 1.", false},
        {"QUJD\xff\xff\xff\xff", "Invalid symbol 255, offset 4.", false},
        {"QQ=\x80", "Invalid symbol 61, offset 2.", false},
        {"\xc3\xa9\xc3\xa9", "Invalid symbol 195, offset 0.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = util::base64_decode(c.text);
        if (c.ok) {
            // Stops here on failure, because the next lines read the value.
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(*r, c.bytes_or_error);
            // Encoding back must give the same text, which rules out accepting a second spelling
            // such as "QR==" for "A".
            EXPECT_EQ(util::base64_encode(*r), c.text);
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.bytes_or_error);
        }
    }
}
