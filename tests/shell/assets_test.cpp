/*
 * Checks asset lookup, Brotli decoding and path decoding against small tables built in memory.
 * Test data is compressed with the real Brotli encoder, put into a Fixture table and looked up by
 * request path, so a lookup goes through both name matching and decompression. A stream cut short
 * plays the damaged asset.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "shell/assets.hpp"

using namespace shell;

namespace {

std::string pack(const std::string& data) {
    // size goes in as the room in out and comes back as the number of bytes written, which is why
    // out is shrunk to it afterwards.
    size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
    std::string out(size, '\0');
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                      reinterpret_cast<const uint8_t*>(data.data()), &size,
                                      reinterpret_cast<uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// A small table made in code; the broken entry holds a cut-off stream.
struct Fixture {
    std::vector<std::string> streams;
    std::vector<AssetEntry> entries;
    AssetTable table;

    explicit Fixture(Files files, bool break_last = false) {
        // Room is reserved and all streams are stored before the first entry is made, so no later
        // push_back moves a string that an entry was given.
        streams.reserve(files.size());
        for (size_t i = 0; i < files.size(); i++) {
            std::string s = pack(files[i].second);
            if (break_last && i + 1 == files.size()) s.resize(s.size() / 2);
            streams.push_back(std::move(s));
        }
        for (size_t i = 0; i < files.size(); i++) entries.push_back({paths_.emplace_back(files[i].first), streams[i]});
        table.entries = entries;
    }

private:
    // Adding to the end of a deque leaves references to its earlier strings valid; growing a
    // vector would move them, and the characters of short strings with them.
    std::deque<std::string> paths_;
};

}  // namespace

TEST(AssetLookup, FallsBackFromThePathToHtmlFormsAndTheStartPage) {
    Fixture f(Files{{"/index.html", "start"},
                    {"/docs.html", "docs"},
                    {"/guide/index.html", "guide"},
                    {"/a b.txt", "blank"},
                    {"/app.js", "code"},
                    {"/caff\xC3\xA8.txt", "utf8"},
                    {"/broken", std::string(5000, 'x')}},
              /*break_last=*/true);
    struct Case {
        const char* request;
        const char* key;
        const char* body;
    } cases[] = {
        {"", "/index.html", "start"},
        {"/", "/index.html", "start"},
        {"/index.html", "/index.html", "start"},
        {"/docs", "/docs.html", "docs"},
        {"/guide", "/guide/index.html", "guide"},
        {"/guide/", "/index.html", "start"},  // "/guide/" + "/index.html" names no entry
        {"/a%20b.txt", "/a b.txt", "blank"},
        {"/caff%C3%A8.txt", "/caff\xC3\xA8.txt", "utf8"},
        {"/app.js", "/app.js", "code"},
        {"/missing/page", "/index.html", "start"},
        {"/broken", "/index.html", "start"},  // a damaged stream counts as missing
        {"//index.html", "/index.html", "start"},
    };
    for (const auto& c : cases) {
        auto a = lookup_asset(f.table, c.request);
        ASSERT_TRUE(a) << c.request;
        // The key shows which entry answered, so a fallback to the start page can't be mistaken
        // for a direct hit.
        EXPECT_EQ(a->key, c.key) << c.request;
        EXPECT_EQ(a->bytes, c.body) << c.request;
    }
    EXPECT_EQ(lookup_asset(f.table, "/app.js")->mime_type, "text/javascript");
    EXPECT_EQ(lookup_asset(f.table, "/")->mime_type, "text/html");
}

TEST(AssetLookup, FailsOnlyWhenTheStartPageCannotBeHad) {
    Fixture missing(Files{{"/app.js", "code"}});
    EXPECT_FALSE(lookup_asset(missing.table, "/nothing"));
    EXPECT_TRUE(lookup_asset(missing.table, "/app.js"));
    Fixture damaged(Files{{"/app.js", "code"}, {"/index.html", std::string(9000, 'y')}}, /*break_last=*/true);
    EXPECT_FALSE(lookup_asset(damaged.table, "/"));
}

TEST(AssetLookup, DecodesStreamsLongerThanOneBufferAndRefusesDamagedOnes) {
    std::string big;
    // The largest product, 199999 * 7919 = 1583792081, still fits a 32-bit int. The bytes repeat
    // every 251, so a short stream unpacks to 200000 bytes.
    for (int i = 0; i < 200000; i++) big += static_cast<char>((i * 7919) % 251);
    std::string stream = pack(big);
    EXPECT_EQ(brotli_decode(stream), big);
    EXPECT_FALSE(brotli_decode(stream.substr(0, stream.size() - 3)));
    EXPECT_FALSE(brotli_decode(stream + "extra"));
    EXPECT_FALSE(brotli_decode("not brotli at all"));
    // An empty file still has a stream, and decoding it gives an empty string, not a failure.
    EXPECT_EQ(brotli_decode(pack("")), "");
}

// An escape without two hex digits stays as typed, while bytes that are not valid UTF-8 become
// U+FFFD: C0 AF gives two of them.
TEST(AssetLookup, PercentDecodingKeepsBadEscapesAndReplacesInvalidUtf8) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a%2Fb%2fc", "/a/b/c"},        {"/%zz%4", "/%zz%4"},
        {"/%FF", "/\xEF\xBF\xBD"},       {"/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
        {"/%E2%82%AC", "/\xE2\x82\xAC"}, {"/plain", "/plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode_path(c.in), c.out) << c.in;
}
