/*
 * Builds the fixed answers and the headers of a partial one as plain values, without touching a
 * file. All of them allow any origin, so that a page of another origin can read them.
 */
#include "velvideo/answers.hpp"

#include "velvideo/media.hpp"

namespace velvideo {

Response text_answer(int status, std::string body) {
    return Response{
        status, {{"Content-Type", "text/plain; charset=utf-8"}, {"Access-Control-Allow-Origin", "*"}}, std::move(body)};
}

// Range and Content-Type are the request headers a cross-origin page is told it may send; the page
// may reuse this permission for 86400 seconds, one day.
Response preflight_answer() {
    return Response{204,
                    {{"Access-Control-Allow-Origin", "*"},
                     {"Access-Control-Allow-Methods", "GET, OPTIONS"},
                     {"Access-Control-Allow-Headers", "Range, Content-Type"},
                     {"Access-Control-Max-Age", "86400"}},
                    {}};
}

Response unsatisfiable_answer(std::uint64_t total) {
    return Response{
        416, {{"Content-Range", "bytes */" + std::to_string(total)}, {"Access-Control-Allow-Origin", "*"}}, {}};
}

// Both ends of the range are inclusive, and end must not be below start. Bytes 0 to 99 of 1000
// give "bytes 0-99/1000" and a length of 100.
Headers partial_headers(ByteRange range, std::uint64_t total, std::string_view first_bytes) {
    return {
        {"Content-Range",
         "bytes " + std::to_string(range.start) + "-" + std::to_string(range.end) + "/" + std::to_string(total)},
        {"Content-Type", sniff_content_type(first_bytes)},
        {"Accept-Ranges", "bytes"},
        {"Content-Length", std::to_string(range.end - range.start + 1)},
        {"Cache-Control", "no-store"},
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges"},
    };
}

}  // namespace velvideo
