/*
 * Checks where the store puts its files: a project id may name a folder directly below the
 * workspace and nothing else, and asking for the database path creates the data directory.
 */
#include "store/paths.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

TEST(StorePaths, ProjectDirAcceptsOnlyOnePlainComponent) {
    testing_support::TempDir dir;
    app::AppPaths paths{dir / "data", dir / "cache", dir.path()};
    struct Case {
        std::string id;
        bool ok;
    };
    // The length is given for the NUL case because the literal would otherwise end at "a", a valid
    // id.
    const Case cases[] = {
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/abs", false},
        {std::string("a\0b", 3), false},
        {"3f2b8c1e-9a4d-4e5f-8b7a-1c2d3e4f5a6b", true},
        {"...", true},
        {"with space", true},
    };
    for (const auto& c : cases) {
        auto r = store::get_project_dir(paths, c.id);
        EXPECT_EQ(r.has_value(), c.ok) << c.id;
        if (r) {
            EXPECT_EQ(*r, dir / "data" / "workspace" / c.id);
        }
    }
    // Refused ids create nothing beyond the workspace itself.
    std::size_t entries = 0;
    // The count covers the three accepted ids too, so looking up a project folder creates the
    // workspace but not the folder itself.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir / "data")) entries += e.is_directory() ? 1 : 0;
    EXPECT_EQ(entries, 1u);  // workspace/
}

TEST(StorePaths, DbPathCreatesTheDataDirectory) {
    testing_support::TempDir dir;
    app::AppPaths paths{dir / "a" / "b" / "com.velmora.app", dir / "cache", dir.path()};
    EXPECT_EQ(store::get_db_path(paths), paths.data_dir / "velmora.db");
    EXPECT_TRUE(std::filesystem::is_directory(paths.data_dir));
}
