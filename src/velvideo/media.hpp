#pragma once
// What the first bytes of a video file say: its media type and where its moov box ends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velvideo {

// The media type of a chunk from its first bytes ("application/octet-stream" when unknown).
std::string sniff_content_type(std::string_view bytes);

// Walks the top-level ISO BMFF boxes of the file's first bytes; the offset just past the moov
// box, or none when the walk ends without reaching one inside `head`.
std::optional<std::uint64_t> find_moov_end(std::string_view head);

}  // namespace velvideo
