/*
 * Checks how a POSIX locale name becomes a language tag, how a version is picked out of os-release
 * text, and how both end up in the JSON record describing the software. The environment comes in
 * as a lookup function and the os-release path as an argument, so the last test controls both.
 */
#include "analytics/system_props.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

using namespace analytics;

// The parts after the dot and the at sign are dropped and the underscore becomes a hyphen, so
// de_DE@euro gives de-DE. Names that do not fit the pattern, like the seventeen-letter one, give
// an empty tag.
TEST(AnalyticsSystemProps, LocaleTagsFromPosixNames) {
    struct Case {
        const char* name;
        const char* tag;
    } cases[] = {
        {"it_IT.UTF-8", "it-IT"},
        {"de_DE@euro", "de-DE"},
        {"en_US.ISO-8859-1@x", "en-US"},
        {"fr", "fr"},
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
        {"/home/ada/locale", ""},
        {"it IT", ""},
        {"abcdefghijklmnopq", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(locale_tag(c.name), c.tag) << c.name;
}

TEST(AnalyticsSystemProps, VersionIdOfOsRelease) {
    EXPECT_EQ(
        os_version_id("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"),
        "12");
    EXPECT_EQ(os_version_id("ID=ubuntu\nVERSION_ID='24.04'"), "24.04");
    EXPECT_EQ(os_version_id("ID=arch\nBUILD_ID=rolling\n"), "");
    // The space, dollar sign and parentheses are dropped, which leaves 1x.
    EXPECT_EQ(os_version_id("VERSION_ID=\"1 $(x)\"\n"), "1x");
}

TEST(AnalyticsSystemProps, DescribeTheSoftwareOnly) {
    testing_support::TempDir dir;
    testing_support::write_text(dir / "os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n");
    std::map<std::string, std::string> env{
        {"LANG", "it_IT.UTF-8"}, {"HOME", "/home/ada"}, {"USER", "ada"}, {"HOSTNAME", "ada-laptop"}};
    app::EnvLookup lookup = [&](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    json p = to_json(system_props("0.1.0", "2.50.6", lookup, (dir / "os-release").string()));
    // isDebug is copied from the result, so the comparison holds for either build type.
    json want = {{"isDebug", p["isDebug"]},   {"osName", "Linux"},         {"osVersion", "12"},
                 {"locale", "it-IT"},         {"appVersion", "0.1.0"},     {"appBuildNumber", ""},
                 {"engineName", "WebKitGTK"}, {"engineVersion", "2.50.6"}, {"sdkVersion", "velmora-analytics@0.1.0"}};
    EXPECT_EQ(p, want);
    // Nothing of the machine or its user, whatever the environment holds.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::string text = p.dump();
    // Very short host names are skipped, since they could occur in the text by chance.
    for (std::string secret :
         {std::string("ada-laptop"), std::string("/home/ada"), std::string(host), dir.path().string()})
        if (secret.size() >= 4) {
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
        }
    lookup = [](const char* name) -> std::optional<std::string> {
        return std::string(name) == "LC_ALL" ? std::optional<std::string>("de_DE.UTF-8") : std::nullopt;
    };
    EXPECT_EQ(system_props("0.1.0", "", lookup, "/no/such/file").locale, "de-DE");
}
