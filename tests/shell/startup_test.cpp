/*
 * Checks how the application starts, both inside the test process and as the built executable. The
 * configuration thread is tested directly with small builders, one of which throws. The launched
 * executable gets its home, data and cache folders inside a temporary directory and no display, so
 * it ends by itself and leaves its output or its folders to be examined.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shell/config_thread.hpp"
#include "support/temp_dir.hpp"

using namespace shell;

TEST(ConfigThread, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
    size_t stack = 0;
    AssetTable none;
    AppConfig c = build_on_config_thread([&] {
        // Read inside the builder because pthread_self() must name the configuration thread; after
        // the call it would describe the test's own thread.
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return build_app_config(none);
    });
    EXPECT_EQ(c.version.text, "0.1.0");
    // 8u << 20 is 8,388,608 bytes, taken as a lower bound, so a larger stack passes too.
    EXPECT_GE(stack, 8u << 20);
}

TEST(ConfigThreadDeathTest, AnAbnormalEndWritesOneLineAndExitsWith101) {
    // This style runs the test binary afresh for the child instead of continuing from a bare fork,
    // which is unreliable once threads are involved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(build_on_config_thread([]() -> AppConfig { throw std::runtime_error("bad version"); }),
                testing::ExitedWithCode(101),
                "^the generated application context failed during its creation: bad version\n$");
}

TEST(Startup, WithoutADisplayTheApplicationCannotRun) {
    testing_support::TempDir dir;
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" +
                      (dir / "data").string() + "' XDG_CACHE_HOME='" + (dir / "cache").string() + "' '" +
                      VELMORA_BINARY + "' >'" + (dir / "out").string() + "' 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    std::ifstream in(dir / "out");
    std::stringstream out;
    out << in.rdbuf();
    EXPECT_NE(out.str().find("an error occurred while running the application: cannot open display\n"),
              std::string::npos)
        << out.str();
    // The setup hook's database part ran: its faults would have been reported first.
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "com.velmora.app" / "velmora.db"));
}

TEST(Startup, AnExistingDataFolderOfTheUserIsMadePrivate) {
    testing_support::TempDir dir;
    const auto data = dir / "data" / "com.velmora.app";
    std::filesystem::create_directories(data);
    // Starting from 0755 makes the final 0700 attributable to the launch.
    std::filesystem::permissions(data, std::filesystem::perms(0755));
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + (dir / "home").string() + "' XDG_DATA_HOME='" +
                      (dir / "data").string() + "' XDG_CACHE_HOME='" + (dir / "cache").string() + "' '" +
                      VELMORA_BINARY + "' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all, std::filesystem::perms(0700));
}
