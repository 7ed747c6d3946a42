/*
 * Tests two functions that look only at the bytes handed to them: one picks a content type from
 * the start of a file, the other works out the offset just past a top-level moov box. Each test is
 * a table of hand-built byte strings run through a single loop, so covering another input means
 * adding a row.
 */
#include "velvideo/media.hpp"

#include <gtest/gtest.h>

#include "velvideo/velvideo_fixtures.hpp"

namespace {

using namespace velvideo_fixtures;

TEST(VelvideoMedia, SniffsTheTypeFromTheFirstBytes) {
    struct Case {
        std::string bytes, type;
    };
    // Twelve bytes are the least that identify an ftyp file: size, "ftyp" and a four-byte brand.
    // The 11-byte row cuts the brand and falls back to the generic type.
    const Case cases[] = {
        {ftyp("qt  "), "video/quicktime"},
        {ftyp("3gp4"), "video/quicktime"},
        {ftyp("3g2a"), "video/mp4"},
        {ftyp("isom"), "video/mp4"},
        {ftyp("mp42").substr(0, 12), "video/mp4"},
        {ftyp("isom").substr(0, 11), "application/octet-stream"},  // "ftyp" but no brand
        {std::string("\x1A\x45\xDF\xA3", 4) + "rest", "video/x-matroska"},
        {"RIFF" + be32(100) + "AVI LIST", "video/x-msvideo"},
        {"RIFF" + be32(100) + "WAVEfmt ", "application/octet-stream"},
        {"RIFF" + be32(100), "application/octet-stream"},
        {"moov" + be32(0), "video/quicktime"},
        {box(100, "moov"), "application/octet-stream"},  // a moov box header is not a leading "moov"
        {"moo", "application/octet-stream"},
        {"", "application/octet-stream"},
        {pattern(64), "application/octet-stream"},
    };
    for (const auto& c : cases) {
        // Several rows expect the same type, so the length helps to tell which one failed.
        SCOPED_TRACE(c.type + " from " + std::to_string(c.bytes.size()) + " bytes");
        EXPECT_EQ(velvideo::sniff_content_type(c.bytes), c.type);
    }
}

TEST(VelvideoMedia, FindsTheEndOfTheTopLevelMoovBox) {
    const std::string moov1000 = box(1000, "moov");
    struct Case {
        const char* name;
        std::string head;
        std::optional<std::uint64_t> moov_end;
    };
    // The ftyp box takes 24 bytes, so a moov of 1000 right after it ends at 1024. The 64-bit row
    // puts a 40-byte mdat between them (16 of header, 24 of zeros): 24 + 40 + 1000 = 1064. A
    // declared end may lie beyond the bytes given.
    const Case cases[] = {
        {"moov after ftyp", ftyp() + moov1000 + std::string(1100, '\0'), 1024},
        {"moov reaching past the scanned bytes", ftyp() + box(4'000'000'000u, "moov"), 4'000'000'024},
        {"64-bit size before moov", ftyp() + be32(1) + "mdat" + be64(40) + std::string(24, '\0') + moov1000, 1064},
        {"nested moov only", ftyp() + box(16, "udta") + moov1000, std::nullopt},
        {"box that runs to the end", ftyp() + box(0, "mdat") + moov1000, std::nullopt},
        {"size below the header", ftyp() + box(7, "free") + moov1000, std::nullopt},
        {"64-bit size below its header", ftyp() + be32(1) + "free" + be64(15) + moov1000, std::nullopt},
        {"64-bit header cut off", ftyp() + be32(1) + "mdat" + be32(0), std::nullopt},
        {"moov header cut off", ftyp() + "\0\0\0", std::nullopt},
        {"box jumping past the scanned bytes", ftyp() + box(5000, "mdat") + std::string(100, '\0') + moov1000,
         std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(velvideo::find_moov_end(c.head), c.moov_end);
    }
}

}  // namespace
