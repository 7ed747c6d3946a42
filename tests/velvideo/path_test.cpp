/*
 * Checks how a request URI becomes a file path, with one table of inputs and expected results per
 * step. raw_path cuts the still-encoded path out of the URI and decode_path turns it into UTF-8.
 * has_parent_segment and names_a_file then judge a path as plain text, so the tests create no
 * files.
 */
#include "velvideo/path.hpp"

#include <gtest/gtest.h>

namespace {

TEST(VelvideoPath, TakesTheRawPathOfTheUri) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://velvideo.localhost/%2Fhome%2Fu%2Fa.mp4?t=1#x", "/%2Fhome%2Fu%2Fa.mp4"},
        {"velvideo://localhost/%2Fa.mp4", "/%2Fa.mp4"},
        {"http://velvideo.localhost", "/"},
        {"http://velvideo.localhost?x=1", "/"},
        {"/%2Fa.mp4", "/%2Fa.mp4"},
    };
    for (const auto& [uri, path] : cases) EXPECT_EQ(velvideo::raw_path(uri), path) << uri;
}

TEST(VelvideoPath, DecodesByteByByteIntoValidUtf8) {
    // The literal slashes in front are dropped before decoding, so the root slash has to arrive as
    // %2F: "///%2Fa" gives "/a". Broken escapes stay as typed.
    const std::pair<const char*, const char*> cases[] = {
        {"/%2Fhome%2Fu%2Fa.mp4", "/home/u/a.mp4"},
        {"/%2fa%2Fb", "/a/b"},
        {"///%2Fa", "/a"},
        {"/", ""},
        {"/a%zzb", "a%zzb"},
        {"/a%4", "a%4"},
        {"/a%", "a%"},
        {"/%41%62", "Ab"},
        {"/%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
        {"/caff\xC3\xA8", "caff\xC3\xA8"},
        {"/%FF", "\xEF\xBF\xBD"},
        {"/%E2%82x", "\xEF\xBF\xBDx"},                           // one mark for a cut sequence
        {"/%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong form
        {"/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
        {"/%F0%9F%8E%AC", "\xF0\x9F\x8E\xAC"},
    };
    for (const auto& [raw, decoded] : cases) EXPECT_EQ(velvideo::decode_path(raw), decoded) << raw;
}

TEST(VelvideoPath, FindsParentSegmentsWithEitherSeparator) {
    // Dots count as a parent segment only when ".." fills the whole segment, so "/a/..mp4" passes.
    const std::pair<const char*, bool> cases[] = {
        {"/a/../b", true},   {"..", true},        {"/a/..", true}, {"..\\x", true},   {"C:\\a\\..\\b", true},
        {"/a/..mp4", false}, {"/a/.../b", false}, {"a..b", false}, {"/a/./b", false}, {"", false},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(velvideo::has_parent_segment(path), parent) << path;
}

TEST(VelvideoPath, OnlyAnAbsolutePathWithoutNulNamesAFile) {
    // The explicit length 4 keeps the NUL inside the string; built from the bare literal it would
    // end at "/x" and look like a good path.
    const std::pair<std::string, bool> cases[] = {
        {"/home/a/clip.mp4", true},       {"/", true}, {"clip.mp4", false}, {"", false}, {"./x", false},
        {std::string("/x\0y", 4), false},
    };
    for (const auto& [path, names] : cases) EXPECT_EQ(velvideo::names_a_file(path), names) << path;
}

}  // namespace
