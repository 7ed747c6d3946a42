// `cmake --install` lays out the application folder that updates replace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "support/temp_dir.hpp"
#include "update_fixture.hpp"
#include "updater/install.hpp"

using namespace update_fixture;

TEST(InstallLayout, CmakeInstallMakesAMarkedApplicationFolder) {
    testing_support::TempDir dir;
    fs::path folder = dir / "velmora";
    // run throws when cmake exits with an error, so a failed install ends the test here and the
    // checks below never meet a half-made folder.
    run("cmake --install " + q(VELMORA_TEST_BUILD_DIR) + " --prefix " + q(folder));
    struct stat st {};
    // An assertion, because the mode tested next means something only if stat has filled st.
    ASSERT_EQ(::stat((folder / "velmora").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_TRUE(fs::is_regular_file(folder / "libonnxruntime.so.1"));
    EXPECT_TRUE(fs::is_regular_file(folder / "resources" / "model" / "velmora-rally.onnx"));
    auto mark = updater::read_folder_mark(folder);
    ASSERT_TRUE(mark) << mark.error();
    EXPECT_EQ(mark->identifier, "com.velmora.app");
    EXPECT_EQ(mark->version, VELMORA_VERSION);
    // The installed executable finds its runtime library beside itself.
    FILE* p = popen(("ldd " + q(folder / "velmora") + " 2>&1").c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    // ldd prints each library as "name => path". Matching the full path under the new folder tells
    // this copy from one of the same name found elsewhere on the system.
    EXPECT_NE(out.find("libonnxruntime.so.1 => " + (folder / "libonnxruntime.so.1").string()), std::string::npos)
        << out;
}
