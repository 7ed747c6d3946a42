#pragma once
// Byte ranges of a video file: the Range header rules and the spans one answer may carry.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velvideo {

// Inclusive file offsets, end >= start.
struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool operator==(const ByteRange&) const = default;
};

inline constexpr std::uint64_t EXPLICIT_SPAN = 0xFFFFFF;    // a range with an end: 16 MiB at most
inline constexpr std::uint64_t OPEN_ENDED_SPAN = 0x1FFFFF;  // "bytes=N-": 2 MiB at most
inline constexpr std::uint64_t INITIAL_LAST = 16'777'215;   // last byte of a first answer
inline constexpr std::uint64_t SCAN_LIMIT = 8'388'608;      // bytes read for the moov search
inline constexpr std::uint64_t MOOV_SLACK = 65'535;         // bytes served past the moov box

// How far a range without an end reaches.
enum class Reach {
    Capped,  // OPEN_ENDED_SPAN past its start
    ToEnd,   // the end of the file (answers that are streamed from disk)
};

// The first range of a Range header value against a file of `total` bytes; none when it cannot
// be satisfied (or is not understood).
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t total, Reach reach = Reach::Capped);

// The range of the first answer to a request without Range: up to MOOV_SLACK past the moov box
// when one was found, else the scanned bytes; never past INITIAL_LAST or the file's end.
// total must be at least 1.
ByteRange initial_range(std::optional<std::uint64_t> moov_end, std::uint64_t scan_cap, std::uint64_t total);

}  // namespace velvideo
