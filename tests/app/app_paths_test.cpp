#include "app/app_paths.hpp"

#include <gtest/gtest.h>

#include <map>

#include "store/paths.hpp"
#include "support/temp_dir.hpp"

namespace {

app::EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

}  // namespace

TEST(AppPaths, ResolvesFromXdgVariablesOrHome) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string data, cache;
    };
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/h"}},
         "/x/data/com.velmora.app", "/x/cache/com.velmora.app"},
        {{{"HOME", "/h"}}, "/h/.local/share/com.velmora.app", "/h/.cache/com.velmora.app"},
        {{{"XDG_DATA_HOME", "relative/data"}, {"XDG_CACHE_HOME", ""}, {"HOME", "/h"}},
         "/h/.local/share/com.velmora.app", "/h/.cache/com.velmora.app"},
    };
    for (const auto& c : cases) {
        auto paths = app::resolve_app_paths(env_of(c.env));
        ASSERT_TRUE(paths.has_value());
        EXPECT_EQ(paths->data_dir, c.data);
        EXPECT_EQ(paths->cache_dir, c.cache);
    }
}

TEST(AppPaths, WithoutHomeFallsBackToThePasswordDatabase) {
    auto paths = app::resolve_app_paths(env_of({}));
    ASSERT_TRUE(paths.has_value());  // the test user has a passwd entry
    EXPECT_EQ(paths->data_dir.filename(), "com.velmora.app");
}

TEST(StorePaths, ProjectDirAcceptsOnlyOnePlainComponent) {
    testing_support::TempDir dir;
    app::AppPaths paths{dir / "data", dir / "cache", dir.path()};
    struct Case {
        std::string id;
        bool ok;
    };
    const Case cases[] = {
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"/abs", false}, {std::string("a\0b", 3), false},
        {"3f2b8c1e-9a4d-4e5f-8b7a-1c2d3e4f5a6b", true}, {"...", true}, {"with space", true},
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
    for (auto& e : std::filesystem::recursive_directory_iterator(dir / "data")) entries += e.is_directory() ? 1 : 0;
    EXPECT_EQ(entries, 1u);  // workspace/
}

TEST(StorePaths, DbPathCreatesTheDataDirectory) {
    testing_support::TempDir dir;
    app::AppPaths paths{dir / "a" / "b" / "com.velmora.app", dir / "cache", dir.path()};
    EXPECT_EQ(store::get_db_path(paths), paths.data_dir / "velmora.db");
    EXPECT_TRUE(std::filesystem::is_directory(paths.data_dir));
}
