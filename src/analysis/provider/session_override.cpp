/*
 * Parses a session count from an environment variable by hand, refusing malformed text and
 * clamping the rest to the allowed range.
 */
#include "analysis/provider/session_override.hpp"

#include <algorithm>

#include "app/app_paths.hpp"
#include "util/unicode_text.hpp"
#include "util/utf8.hpp"

namespace analysis::provider {

std::optional<std::uint64_t> parse_session_override(const std::optional<std::string>& value) {
    if (!value || !util::is_valid_utf8(*value)) return std::nullopt;
    std::string_view text = util::trim_unicode_space(*value);
    // Only one sign is removed, so "++2" fails the digit test.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
        // Tested before multiplying, because the result would wrap: 18446744073709551615 still
        // passes, 18446744073709551616 is refused.
        if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
        n = n * 10 + digit;
    }
    return std::clamp<std::uint64_t>(n, 1, MAX_SESSIONS);
}

std::optional<std::uint64_t> session_override() { return parse_session_override(app::process_env("VELMORA_SESSIONS")); }

}  // namespace analysis::provider
