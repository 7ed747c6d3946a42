/*
 * Tests the unpacking of update archives at two levels: the pure rules for entry names and link
 * targets, then whole archives written to disk. The archives are made by make_tar from a JSON
 * list, which allows entries that an ordinary tar run would not produce, such as parent paths and
 * devices. The unpack helper prepares the target folder and opens the archive for the unpacker.
 * Tests of refusal also look beside the target folder, since an error alone would not prove that
 * nothing was written there.
 */
#include "updater/unpack.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"
#include "update_fixture.hpp"
#include "util/unique_fd.hpp"

using testing_support::TempDir;
using updater::entry_path;
using updater::link_stays_inside;
namespace fs = std::filesystem;

namespace {

// The target is created first, with any missing parents, so tests can name folders that do not
// exist yet. Without limits given, the defaults of UnpackLimits hold.
std::expected<void, std::string> unpack(const fs::path& archive, const fs::path& into,
                                        const updater::UnpackLimits& limits = {}) {
    fs::create_directories(into);
    util::UniqueFd fd(::open(archive.c_str(), O_RDONLY));
    return updater::unpack_tar_gz(fd.get(), into, limits);
}

}  // namespace

TEST(UpdateUnpack, EntryPathsStayInsideTheFolder) {
    struct Case {
        const char* name;
        const char* path;  // null: refused
    } cases[] = {
        {"velmora", "velmora"},
        {"./velmora", "velmora"},
        {"./", ""},
        {".", ""},
        {"a/./b//c", "a/b/c"},
        {"resources/model/", "resources/model"},
        {"/etc/passwd", nullptr},
        {"../x", nullptr},
        {"a/../../x", nullptr},
        {"a/../b", nullptr},
        {"..", nullptr},
        {"", nullptr},
    };
    // An empty result and a refusal are different things: "./" gives "", the folder itself, while
    // an empty name is refused. Any ".." is refused too, even in "a/../b", which would end up
    // inside.
    for (const auto& c : cases) {
        auto r = entry_path(c.name);
        if (c.path) {
            ASSERT_TRUE(r) << c.name;
            EXPECT_EQ(*r, c.path) << c.name;
        } else {
            EXPECT_FALSE(r) << c.name;
        }
    }
}

// A target is followed from the folder that holds the link. "a/b/link" starts two levels down, so
// "../../c" just reaches the top and is allowed, while "../../../c" climbs one level too far.
TEST(UpdateUnpack, LinksMayNotPointOutOfTheFolder) {
    struct Case {
        const char* entry;
        const char* target;
        bool inside;
    } cases[] = {
        {"lib.so", "lib.so.1", true},
        {"resources/model/current.bin", "model.bin", true},
        {"a/b/link", "../c", true},
        {"a/b/link", "../../c", true},
        {"a/b/link", "../../../c", false},
        {"link", "../outside", false},
        {"link", "/etc/passwd", false},
        {"link", "x/../..", false},  // ".." after a name climbs from wherever that name leads
        {"link", "x/..", false},
        {"link", "", false},
        {"a/link", "./../b", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(link_stays_inside(c.entry, c.target), c.inside) << c.entry << " -> " << c.target;
}

TEST(UpdateUnpack, UnpacksFilesFoldersAndLinksWithoutSetIdBits) {
    TempDir dir;
    auto archive = dir / "a.tar.gz";
    update_fixture::make_tar(archive,
                             json::array({
                                 {{"name", "./"}, {"type", "dir"}, {"mode", "755"}},
                                 {{"name", "./velmora"}, {"content", "#!/bin/sh\n"}, {"mode", "4755"}},
                                 {{"name", "./resources/model/m.bin"}, {"content", "weights"}},
                                 {{"name", "./lib.so"}, {"type", "symlink"}, {"target", "resources/model/m.bin"}},
                             }));
    auto into = dir / "out";
    // The archive has no entries for resources or resources/model, so the unpacker has to make
    // these parents for m.bin by itself.
    auto r = unpack(archive, into);
    ASSERT_TRUE(r) << r.error();
    struct stat st {};
    ASSERT_EQ(::stat((into / "velmora").c_str(), &st), 0);
    // The mask 07777 keeps the set-id and sticky bits in the comparison. The archive gives 4755,
    // so 0755 shows that the set-user-id bit was dropped and the ordinary permissions kept.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(update_fixture::read_text(into / "resources/model/m.bin"), "weights");
    // The link is stored with its target text unchanged, not resolved to a full path.
    EXPECT_EQ(fs::read_symlink(into / "lib.so"), "resources/model/m.bin");
}

TEST(UpdateUnpack, RefusesUnsafeEntriesAndWritesNothingOutside) {
    TempDir dir;
    struct Case {
        const char* what;
        json entry;
    } cases[] = {
        {"parent path", {{"name", "../escaped"}, {"content", "x"}}},
        {"nested parent path", {{"name", "a/../../escaped"}, {"content", "x"}}},
        {"absolute path", {{"name", (dir / "escaped").string()}, {"content", "x"}}},
        {"absolute link", {{"name", "link"}, {"type", "symlink"}, {"target", (dir / "escaped").string()}}},
        {"link out of the tree", {{"name", "link"}, {"type", "symlink"}, {"target", "../escaped"}}},
        {"hard link", {{"name", "hard"}, {"type", "hardlink"}, {"target", "velmora"}}},
        {"fifo", {{"name", "pipe"}, {"type", "fifo"}}},
        {"device", {{"name", "dev"}, {"type", "chardev"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto archive = dir / ("bad" + std::to_string(n) + ".tar.gz");
        // The number goes up only here, after the archive's name has used it, so bad0.tar.gz
        // unpacks into out/0. From there "../escaped" would land in out/escaped, which is why that
        // place is checked below as well as the absolute one.
        auto into = dir / "out" / std::to_string(n++);
        // An ordinary file named velmora comes first, so the hard link has an existing target and
        // is refused for its kind.
        update_fixture::make_tar(archive, json::array({{{"name", "velmora"}, {"content", "x"}}, c.entry}));
        auto r = unpack(archive, into);
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().starts_with("the update archive holds an unsafe entry: ")) << c.what << ": " << r.error();
        EXPECT_FALSE(fs::exists(dir / "escaped")) << c.what;
        EXPECT_FALSE(fs::exists(dir / "out" / "escaped")) << c.what;
    }
}

TEST(UpdateUnpack, WritingThroughALinkIsRefused) {
    TempDir dir;
    fs::create_directories(dir / "target");
    auto archive = dir / "a.tar.gz";
    // The link itself stays inside, but a later entry must not be written through it.
    update_fixture::make_tar(archive, json::array({{{"name", "d"}, {"type", "symlink"}, {"target", "."}},
                                                   {{"name", "d/file"}, {"content", "x"}}}));
    // "d" points to the folder itself, so "d/file" would still land inside. It is refused all the
    // same, and the wording is left open.
    auto r = unpack(archive, dir / "out");
    EXPECT_FALSE(r);
}

TEST(UpdateUnpack, LimitsTheUnpackedSizeAndTheNumberOfEntries) {
    TempDir dir;
    auto archive = dir / "a.tar.gz";
    update_fixture::make_tar(archive, json::array({{{"name", "a"}, {"content", std::string(600, 'a')}},
                                                   {{"name", "b"}, {"content", std::string(600, 'b')}}}));
    // Each file has 600 bytes and fits under 1000 alone, but together they make 1200, so the limit
    // must apply to the running total. Ten entries are allowed, so the count cannot be the cause.
    auto big = unpack(archive, dir / "big", {.max_bytes = 1000, .max_entries = 10});
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error(), "the update archive unpacks to more than its limit");
    // Here 1200 bytes are well under 10000, and the second entry exceeds the limit of one.
    auto many = unpack(archive, dir / "many", {.max_bytes = 10000, .max_entries = 1});
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error(), "the update archive holds too many entries");
    auto garbage = dir / "garbage.tar.gz";
    update_fixture::write_text(garbage, "not an archive at all");
    EXPECT_FALSE(unpack(garbage, dir / "garbage"));
}
