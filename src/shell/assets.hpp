#pragma once
// The web build compiled into the executable: every file as a brotli stream under its absolute
// path, and the script hash sources that the security policy of the HTML pages lists.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct AssetEntry {
    std::string_view path;    // "/index.html"
    std::string_view brotli;  // the file's bytes, brotli-compressed
};

struct PageHashes {
    std::string_view path;                     // an HTML page of the table
    std::span<const std::string_view> hashes;  // its inline scripts, "'sha256-...'"
};

struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const std::string_view> script_hashes;  // every .js and .mjs file
    std::span<const PageHashes> pages;
};

// One answered asset.
struct Asset {
    std::string key;  // the table path that answered, "/index.html"
    std::string bytes;
    std::string mime_type;
};

// Decodes a whole brotli stream with 4 KiB buffers; nullopt when the stream is damaged.
std::optional<std::string> brotli_decode(std::string_view stream);

// Percent-decodes a request path (invalid UTF-8 replaced by U+FFFD).
std::string percent_decode_path(std::string_view path);

// The asset for a request path: the path itself, else the path + ".html", else the path +
// "/index.html", else "/index.html". A damaged stream counts as missing. nullopt only when
// even the start page cannot be had.
std::optional<Asset> lookup_asset(const AssetTable& table, std::string_view request_path);

// The content type for an asset path, by its extension.
std::string mime_type_for(std::string_view path);

// The inline-script hashes listed for an HTML page (empty for any other path).
std::span<const std::string_view> page_hashes(const AssetTable& table, std::string_view path);

}  // namespace shell
