/*
 * Checks that the data folder ends up readable by its owner alone, whether it is created or
 * already there, and that a plain file or another user's folder in its place keeps its mode.
 */
#include "app/startup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Doesn't follow links, and masks the result to the permission bits so it compares directly with
// an octal mode.
fs::perms mode_of(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; }

TEST(KeepDataDirPrivate, CreatesOrTightensTheUsersFolderOnly) {
    testing_support::TempDir dir;
    // The umask belongs to the whole process, so the old value is put back below.
    const mode_t umask_before = ::umask(0);  // even a permissive umask leaves the new folder private

    app::keep_data_dir_private(dir / "a/b/com.velmora.app");
    EXPECT_EQ(mode_of(dir / "a/b/com.velmora.app"), fs::perms(0700));

    fs::create_directories(dir / "open");
    fs::permissions(dir / "open", fs::perms(0755));
    app::keep_data_dir_private(dir / "open");
    EXPECT_EQ(mode_of(dir / "open"), fs::perms(0700));

    std::ofstream(dir / "file") << "x";
    fs::permissions(dir / "file", fs::perms(0644));
    app::keep_data_dir_private(dir / "file");
    EXPECT_EQ(mode_of(dir / "file"), fs::perms(0644)) << "a file in its place is left alone";
    ::umask(umask_before);

    // Giving a folder to another user needs root, so this part runs only then; the new owner just
    // has to differ from the tester's id 0.
    if (::geteuid() == 0) {
        fs::create_directories(dir / "theirs");
        fs::permissions(dir / "theirs", fs::perms(0755));
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
        app::keep_data_dir_private(dir / "theirs");
        EXPECT_EQ(mode_of(dir / "theirs"), fs::perms(0755)) << "another user's folder is not changed";
    }
}

}  // namespace
