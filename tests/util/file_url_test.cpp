/*
 * Checks how util::parse_file_url sorts a text into a local path, a file URL of another host, or
 * no file URL at all. classify folds the three outcomes into one string so that a single table can
 * list them. The expected paths show percent-decoding happening once and dot segments being
 * resolved after it.
 */
#include "util/file_url.hpp"

#include <gtest/gtest.h>

namespace {

// The angle brackets keep these two markers apart from decoded paths, which begin with "/" in the
// table.
constexpr const char* PATH = "<path>";
constexpr const char* OTHER_HOST = "<other host>";

std::string classify(const std::string& text) {
    const util::FileUrl url = util::parse_file_url(text);
    if (std::holds_alternative<util::NotFileUrl>(url)) return PATH;
    if (std::holds_alternative<util::NotLocalFileUrl>(url)) return OTHER_HOST;
    return std::get<std::string>(url);
}

}  // namespace

TEST(FileUrl, LocalFileUrlsGiveTheirDecodedPath) {
    struct Case {
        // A std::string, not a C string, because one case carries a NUL: its explicit length of 11
        // keeps the "b" behind it.
        std::string text;
        std::string expected;
    };
    // "%252e%252e" becomes "%2e%2e" and stays a plain name; a second decoding would turn it into
    // ".." and drop the "x".
    const std::vector<Case> cases{
        {"file:///tmp/My%20Clip.MOV", "/tmp/My Clip.MOV"},
        {"FILE://localhost/tmp/a.mkv?t=3#x", "/tmp/a.mkv"},
        {"file://LocalHost/tmp/a", "/tmp/a"},
        {"file:/tmp/x.mp4", "/tmp/x.mp4"},
        {"file:///tmp/a%0Ab.mp4", "/tmp/a\nb.mp4"},
        {"file:///tmp/a%2Fb", "/tmp/a/b"},
        {"file:///tmp/%FF.mp4", "/tmp/\xff.mp4"},
        {"file:///tmp/100%.mp4", "/tmp/100%.mp4"},
        {"file:///tmp/x/../y/./z.mp4", "/tmp/y/z.mp4"},
        {"file:///tmp/x/%2e%2E/z.mp4", "/tmp/z.mp4"},
        // Found by fuzzing: dot segments hidden behind an encoded "/" are resolved too.
        {"file:///a/..%2F..%2Fetc/passwd", "/etc/passwd"},
        {"file:///tmp/x%2F..%2Fy.mp4", "/tmp/y.mp4"},
        {"file:///tmp/%2E%2E%2F%2E%2E%2Fz", "/z"},
        {"file:///tmp/x/%252e%252e/z", "/tmp/x/%2e%2e/z"},
        {"file:///tmp/x/..", "/tmp/"},
        {"file:///C:/x.mp4", "/C:/x.mp4"},
        {"file://localhost", "/"},
        {"file:x.mp4", "/x.mp4"},
        {"file://127.0.0.1/x.mp4", OTHER_HOST},
        {"file://server/x.mp4", OTHER_HOST},
        {"file://[::1]/x.mp4", OTHER_HOST},
        {"/tmp/file:x.mp4", PATH},
        {"clip.mp4", PATH},
        {"C:/x.mp4", PATH},
        {"https://example.com/x.mp4", PATH},
        {"", PATH},
        {std::string("file:///a\0b", 11), PATH},
    };
    for (const Case& c : cases) EXPECT_EQ(classify(c.text), c.expected) << c.text;
}
