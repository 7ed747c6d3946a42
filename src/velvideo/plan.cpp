/*
 * Takes a request through its checks to either a finished answer or an open file with the span to
 * serve. plan_request() decodes and checks the path, opens the file and then picks the span from
 * the Range header, the reach or the position of the moov box. Since it reads no body bytes, its
 * callers decide how the span is delivered. The open file travels inside the plan, so the plan's
 * owner closes it.
 */
#include "velvideo/plan.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "util/log.hpp"
#include "velvideo/answers.hpp"
#include "velvideo/ascii.hpp"
#include "velvideo/media.hpp"
#include "velvideo/path.hpp"

namespace velvideo {
namespace {

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Where char is signed, bytes from 0x80 up are negative and would pass as control
                // characters without the cast.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Chooses the span for a capped request without a usable Range. total must not be 0. The scan
// never covers more than the file, so a short file is not padded with zeros up to the limit.
ByteRange first_answer_range(const std::string& path, std::uint64_t total) {
    const std::uint64_t scan_cap = std::min(total, SCAN_LIMIT);
    // read_head() opens the path a second time, so the descriptor held by plan_request() keeps its
    // offset. If that read fails, the scan sees zero bytes and the request still goes on.
    const auto moov_end = find_moov_end(read_head(path, static_cast<std::size_t>(scan_cap)));
    const ByteRange range = initial_range(moov_end, scan_cap, total);
    util::log::info("velvideo", "[velvideo] initial request for " + quoted(path) +
                                    ": total_size=" + std::to_string(total) + ", scan_cap=" + std::to_string(scan_cap) +
                                    ", moov_end=" + (moov_end ? std::to_string(*moov_end) : "none"));
    util::log::info("velvideo", "[velvideo] serving bytes 0..=" + std::to_string(range.end) + " (206)");
    return range;
}

}  // namespace

// The view points into headers, which must outlive it. Only the first header of that name decides:
// if its value is unprintable, the result is none, even when a later one would do.
std::optional<std::string_view> usable_range(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        if (!iequals(name, "range")) continue;
        const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return c == '\t' || (b >= 0x20 && b <= 0x7E);
        });
        if (!printable) return std::nullopt;
        return std::string_view(value);
    }
    return std::nullopt;
}

std::variant<Response, FilePlan> plan_request(const Request& request, Reach reach) {
    // A preflight is answered before the path is looked at, so it succeeds for a missing file too.
    if (request.method == "OPTIONS") return preflight_answer();
    const std::string path = decode_path(raw_path(request.uri));
    // This check comes before any file access and works on the decoded path, so "%2e%2e" is
    // refused just like "..".
    if (has_parent_segment(path)) return text_answer(403, "Path traversal not allowed");
    if (!names_a_file(path)) return open_failure(ENOENT);
    auto opened = open_video(path);
    if (!opened) return std::move(opened.error());
    const std::uint64_t total = opened->size;
    // An empty file has no last byte. Leaving here keeps total - 1 below from wrapping around and
    // spares the range code a total of 0.
    if (total == 0) return text_answer(204, "");

    ByteRange range;
    // An unprintable Range value counts as no Range at all, whereas one that parse_range() rejects
    // is answered with 416.
    if (const auto value = usable_range(request.headers)) {
        const auto parsed = parse_range(*value, total, reach);
        if (!parsed) return unsatisfiable_answer(total);
        range = *parsed;
    } else if (reach == Reach::ToEnd) {
        range = ByteRange{0, total - 1};
    } else {
        range = first_answer_range(path, total);
    }
    return FilePlan{std::move(opened->file), range, total};
}

}  // namespace velvideo
