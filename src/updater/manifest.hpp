#pragma once
// The update manifest: {version, notes, pub_date, platforms: {"linux-x86_64": {url, signature}}},
// and the rule that binds the signed archive to the offered version.
#include <expected>
#include <string>
#include <string_view>

#include "updater/semver.hpp"

namespace updater {

inline constexpr const char* PLATFORM = "linux-x86_64";

struct Release {
    SemVer version;
    std::string notes;
    std::string pub_date;
    std::string url;        // https only
    std::string signature;  // Base64 of the minisign signature file
};

std::expected<Release, std::string> parse_manifest(std::string_view text);

// The signed trusted comment names the version: among its fields (separated by blanks) one is
// "version:{version}" and no other "version:" field appears.
bool names_version(std::string_view trusted_comment, const std::string& version);

}  // namespace updater
