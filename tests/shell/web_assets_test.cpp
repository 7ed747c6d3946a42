// The asset table compiled into velmora against the web build it was made from.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/assets.hpp"

namespace shell {
const AssetTable& web_assets();
}

namespace {

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, not
// an error.
std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a Content-Security-Policy source expression, quotes included, from the SHA-256 digest of
// the exact text in padded standard Base64. The length macro counts the terminating NUL: 32 digest
// bytes take 44 characters plus one.
std::string hash_source(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

}  // namespace

TEST(WebAssets, HoldEveryFileOfTheWebBuildWithItsOwnBytes) {
    const shell::AssetTable& table = shell::web_assets();
    std::filesystem::path root = VELMORA_WEB_ROOT;
    std::set<std::string> keys, script_hashes;
    for (const auto& e : table.entries) keys.insert(std::string(e.path));
    for (auto h : table.script_hashes) script_hashes.insert(std::string(h));
    std::set<std::string> files, wanted_hashes;
    for (const auto& f : std::filesystem::recursive_directory_iterator(root)) {
        if (!f.is_regular_file()) continue;
        // Keys are rooted and use forward slashes: js/app.js under the root becomes /js/app.js.
        std::string key = "/" + std::filesystem::relative(f.path(), root).generic_string();
        files.insert(key);
        std::string bytes = read_bytes(f.path());
        auto asset = shell::lookup_asset(table, key);
        // Stops the test on a miss, because the next lines dereference the result.
        ASSERT_TRUE(asset) << key;
        EXPECT_EQ(asset->key, key);
        // Compared as a bool so that a mismatch prints the key and not the whole file.
        EXPECT_TRUE(asset->bytes == bytes) << key << " does not decode to the file's bytes";
        auto ext = f.path().extension();
        if (ext == ".js" || ext == ".mjs") wanted_hashes.insert(hash_source(bytes));
    }
    // Equality works both ways: a table entry without a file fails just as a file without an entry
    // does.
    EXPECT_EQ(keys, files);
    EXPECT_EQ(script_hashes, wanted_hashes);
    EXPECT_TRUE(keys.contains("/index.html"));
}
