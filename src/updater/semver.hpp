#pragma once
// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release and build metadata) and their
// precedence.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::vector<std::string> pre;  // dot-separated pre-release identifiers
    std::string text;              // as written
};

// Strict: no leading "v", no leading zeros in numbers, no empty identifiers.
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence than b (build
// metadata does not count).
int compare(const SemVer& a, const SemVer& b);

}  // namespace updater
