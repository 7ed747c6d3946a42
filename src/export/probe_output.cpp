/*
 * Reads ffprobe's JSON into typed structures, checking each member it uses and ignoring the rest.
 * parse builds the JSON tree, read_root walks it and read_stream handles each stream. The helpers
 * throw ReadError with the place of the problem, and parse turns that into the returned text, so
 * one bad member fails the whole read. The streams array and each stream's codec_type are
 * required; the other members may be missing.
 */
#include "export/probe_output.hpp"

#include <limits>

#include "app/json.hpp"

namespace exporter::parse_probe_output {

namespace {

struct ReadError {
    std::string text;
};

// Never returns, so callers can use the value as the expected type right after their check.
[[noreturn]] void fail_type(const json& v, const std::string& expected, const std::string& where) {
    throw ReadError{"invalid type: " + app::describe_json(v) + ", expected " + expected + " at " + where};
}

// Null counts as missing, so a null codec_type is reported as a missing field. The pointer refers
// into obj and is valid only while obj lives unchanged.
const json* member(const json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

std::optional<std::string> opt_text(const json& obj, const char* key, const std::string& where) {
    const json* v = member(obj, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) fail_type(*v, "a string", where + "." + key);
    return v->get<std::string>();
}

std::optional<std::uint32_t> opt_u32(const json& obj, const char* key, const std::string& where) {
    const json* v = member(obj, key);
    if (!v) return std::nullopt;
    // 1920 is returned. 4294967296 and -5 are integers outside the range and fall through to the
    // "invalid value" error at the end, while 19.5 or a text is an "invalid type".
    if (v->is_number_unsigned()) {
        auto n = v->get<std::uint64_t>();
        if (n <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(n);
    } else if (!v->is_number_integer()) {
        fail_type(*v, "u32", where + "." + key);
    }
    throw ReadError{"invalid value: integer `" + v->dump() + "`, expected u32 at " + where + "." + key};
}

// `where` is the path used in errors: "streams[0]" here leads to "streams[0].width" for a bad
// width.
Stream read_stream(const json& v, const std::string& where) {
    if (!v.is_object()) fail_type(v, "struct Stream", where);
    Stream s;
    const json* type = member(v, "codec_type");
    if (!type) throw ReadError{"missing field `codec_type` at " + where};
    if (!type->is_string()) fail_type(*type, "a string", where + ".codec_type");
    s.codec_type = type->get<std::string>();
    s.codec_name = opt_text(v, "codec_name", where);
    s.r_frame_rate = opt_text(v, "r_frame_rate", where);
    s.avg_frame_rate = opt_text(v, "avg_frame_rate", where);
    s.width = opt_u32(v, "width", where);
    s.height = opt_u32(v, "height", where);
    s.pix_fmt = opt_text(v, "pix_fmt", where);
    s.color_transfer = opt_text(v, "color_transfer", where);
    s.color_primaries = opt_text(v, "color_primaries", where);
    s.color_space = opt_text(v, "color_space", where);
    // Expected as text; a bare JSON number is a type error. Turning it into a number is left to
    // condense.
    s.bit_rate = opt_text(v, "bit_rate", where);
    return s;
}

FfProbe read_root(const json& root) {
    if (!root.is_object()) fail_type(root, "struct FfProbe", "the top level");
    FfProbe probe;
    const json* streams = member(root, "streams");
    if (!streams) throw ReadError{"missing field `streams` at the top level"};
    if (!streams->is_array()) fail_type(*streams, "a sequence", "streams");
    for (std::size_t i = 0; i < streams->size(); ++i)
        probe.streams.push_back(read_stream((*streams)[i], "streams[" + std::to_string(i) + "]"));
    // An absent or null format is accepted and leaves probe.format empty, but any other non-object
    // is an error.
    if (const json* format = member(root, "format")) {
        if (!format->is_object()) fail_type(*format, "struct Format", "format");
        probe.format = Format{opt_text(*format, "format_name", "format"), opt_text(*format, "bit_rate", "format")};
    }
    return probe;
}

}  // namespace

std::expected<FfProbe, std::string> parse(std::string_view text) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    // Only ReadError is caught here, since the readers check a value's type before getting it.
    try {
        return read_root(root);
    } catch (const ReadError& e) {
        return std::unexpected(e.text);
    }
}

}  // namespace exporter::parse_probe_output
