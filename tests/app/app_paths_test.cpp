/*
 * Checks how the data and cache folders are resolved from a supplied environment: an XDG variable
 * first, then HOME, then the user's password entry.
 */
#include "app/app_paths.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

// The lookup keeps its own copy of the map, so it stays usable after the argument is gone. An
// unset name gives nullopt, while an empty value is still found.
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
    // In the last row the relative path and the empty string count as unset, so both folders fall
    // back to HOME.
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}, {"HOME", "/h"}},
         "/x/data/com.velmora.app",
         "/x/cache/com.velmora.app"},
        {{{"HOME", "/h"}}, "/h/.local/share/com.velmora.app", "/h/.cache/com.velmora.app"},
        {{{"XDG_DATA_HOME", "relative/data"}, {"XDG_CACHE_HOME", ""}, {"HOME", "/h"}},
         "/h/.local/share/com.velmora.app",
         "/h/.cache/com.velmora.app"},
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
