/*
 * Serves the web page's files from a table of brotli-compressed entries held in memory. A request
 * path is percent-decoded, tried under several keys, and the first entry that matches and
 * decompresses is returned with a MIME type chosen from its key. Each lookup decompresses afresh,
 * as nothing is cached. The hashes kept for a page are found separately, by exact path.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "util/percent_decode.hpp"
#include "util/utf8.hpp"

namespace shell {

std::optional<std::string> brotli_decode(std::string_view stream) {
    // The unique_ptr frees the decoder on every return path.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    std::array<uint8_t, 4096> buffer;
    size_t pos = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    while (true) {
        size_t chunk = std::min<size_t>(4096, stream.size() - pos);
        size_t available_in = chunk;
        const uint8_t* next_in = reinterpret_cast<const uint8_t*>(stream.data()) + pos;
        // A few input bytes can expand far beyond the 4096-byte buffer, so it is emptied into out
        // repeatedly until the decoder stops reporting more output.
        do {
            size_t available_out = buffer.size();
            uint8_t* next_out = buffer.data();
            result =
                BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // available_in now counts the bytes left unread, so pos moves only past what was consumed.
        pos += chunk - available_in;
        // Bytes after the end of the stream make the whole input invalid.
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return pos == stream.size() ? std::optional(out) : std::nullopt;
        if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
        if (pos >= stream.size()) return std::nullopt;  // the stream ends early
    }
}

namespace {

std::optional<Asset> find(const AssetTable& table, const std::string& key) {
    for (const auto& e : table.entries) {
        if (e.path != key) continue;
        auto bytes = brotli_decode(e.brotli);
        // A damaged entry looks like a missing one, so lookup_asset goes on to its next key.
        if (!bytes) return std::nullopt;
        return Asset{key, std::move(*bytes), mime_type_for(key)};
    }
    return std::nullopt;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

// Decoding comes first, so that invalid UTF-8 produced by the escapes is replaced as well.
std::string percent_decode_path(std::string_view path) { return util::utf8_lossy(util::percent_decode(path)); }

std::optional<Asset> lookup_asset(const AssetTable& table, std::string_view request_path) {
    std::string path = percent_decode_path(request_path);
    if (path.empty()) path = "index.html";
    else if (path[0] == '/') path.erase(0, 1);
    // "/about" tries "/about", "/about.html" and "/about/index.html". A lone "/" is empty by now,
    // matches none of these in a usual table and ends at the fallback.
    for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"})
        if (auto a = find(table, key)) return a;
    // Unknown paths get the start page, typed as HTML; the result is empty only if that page is
    // absent or damaged too.
    return find(table, "/index.html");
}

std::string mime_type_for(std::string_view path) {
    static const std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
        {".css", "text/css"},      {".json", "application/json"}, {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},         {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},   {".ico", "image/x-icon"},      {".woff2", "font/woff2"},
        {".woff", "font/woff"},    {".txt", "text/plain"},        {".onnx", "application/octet-stream"},
        {".ts", "text/plain"},     {".map", "application/json"},  {".webp", "image/webp"},
    };
    std::string lower(path);
    // Taking unsigned char matters: tolower is undefined for negative values, which plain char can
    // give for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [ext, type] : types)
        if (ends_with(lower, ext)) return std::string(type);
    return "application/octet-stream";
}

// Unlike lookup_asset, this neither decodes the path nor adds a slash; an unknown page gives an
// empty span.
std::span<const std::string_view> page_hashes(const AssetTable& table, std::string_view path) {
    for (const auto& p : table.pages)
        if (p.path == path) return p.hashes;
    return {};
}

}  // namespace shell
