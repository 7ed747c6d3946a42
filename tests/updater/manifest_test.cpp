/*
 * Runs the manifest parser and the check of a signature's trusted comment against tables of input
 * and expected results. One complete manifest is the base: the first test reads its fields back,
 * and the refusal cases each change a copy of it in one place, so the expected error can be traced
 * to that change. The trusted comment cases need no manifest and compare plain strings.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

#include "app/json.hpp"

using updater::names_version;
using updater::parse_manifest;

namespace {

// The two platforms have different addresses, so a parser that took the wrong entry would show up
// in the url check.
json good() {
    return {{"version", "0.2.0"},
            {"notes", "Novità"},
            {"pub_date", "2026-01-01T00:00:00Z"},
            {"platforms",
             {{"darwin-aarch64", {{"url", "https://x/mac.tar.gz"}, {"signature", "c2ln"}}},
              {"linux-x86_64", {{"url", "https://x/velmora-0.2.0.tar.gz"}, {"signature", "c2ln"}}}}}};
}

}  // namespace

TEST(UpdateManifest, TakesTheLinuxEntry) {
    auto r = parse_manifest(good().dump());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->version.text, "0.2.0");
    EXPECT_EQ(r->notes, "Novità");
    EXPECT_EQ(r->pub_date, "2026-01-01T00:00:00Z");
    EXPECT_EQ(r->url, "https://x/velmora-0.2.0.tar.gz");
    EXPECT_EQ(r->signature, "c2ln");
}

TEST(UpdateManifest, RefusesWhatCannotBeInstalledSafely) {
    struct Case {
        const char* what;
        json manifest;
        const char* error;
    };
    // Each call builds a new manifest before editing it, so no case sees another case's change.
    auto with = [](auto edit) {
        json m = good();
        edit(m);
        return m;
    };
    // The plain http case expects the address to end before "?", which keeps the token in the
    // query out of the error text.
    const Case cases[] = {
        {"not json", "{", "the update manifest is not a JSON object"},
        {"no version", with([](json& m) { m.erase("version"); }), "the update manifest's version is not valid: \"\""},
        {"bad version", with([](json& m) { m["version"] = "v0.2"; }),
         "the update manifest's version is not valid: \"v0.2\""},
        {"no linux entry", with([](json& m) { m["platforms"].erase("linux-x86_64"); }),
         "the update manifest offers nothing for linux-x86_64"},
        {"plain http", with([](json& m) { m["platforms"]["linux-x86_64"]["url"] = "http://x/a.tar.gz?token=secret"; }),
         "the update's address must use https: http://x/a.tar.gz"},
        {"no signature", with([](json& m) { m["platforms"]["linux-x86_64"].erase("signature"); }),
         "the update manifest carries no signature"},
    };
    for (const auto& c : cases) {
        // A case held as a JSON string is passed on as raw text. Dumping "{" would add quotes and
        // turn the broken input into valid JSON.
        std::string text = c.manifest.is_string() ? c.manifest.get<std::string>() : c.manifest.dump();
        auto r = parse_manifest(text);
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error(), c.error) << c.what;
    }
}

TEST(UpdateManifest, TrustedCommentMustNameTheOfferedVersion) {
    struct Case {
        const char* comment;
        bool names;
    } cases[] = {
        {"version:0.2.0", true},
        {"timestamp:1700000000\tfile:velmora.tar.gz\tversion:0.2.0", true},
        {"velmora version:0.2.0 linux-x86_64", true},
        {"timestamp:1700000000\tfile:velmora-0.2.0.tar.gz", false},  // a file name is not a version field
        {"version:0.1.9", false},
        {"version:0.2.0.1", false},
        {"version:0.2.0-rc.1", false},
        {"xversion:0.2.0", false},
        {"version:0.2.0 version:0.1.0", false},  // two versions: which one was meant?
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(names_version(c.comment, "0.2.0"), c.names) << c.comment;
}
