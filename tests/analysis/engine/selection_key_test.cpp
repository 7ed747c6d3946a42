/*
 * Pins the exact text of the key that ties a stored engine selection to its surroundings. With a
 * model in place the key includes the runtime's build text, the platform, the model's size and
 * time, and the app version; without one only platform and version remain. The last test changes
 * one input at a time on a single fixture.
 */
#include "analysis/engine/selection_key.hpp"

#include <gtest/gtest.h>

#include "analysis/provider/ort_api.hpp"
#include "engine_fixture.hpp"

namespace {

using testing_support::EngineFixture;

std::string arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#endif
}

TEST(SelectionKey, NamesRuntimePlatformModelStampAndVersion) {
    EngineFixture f;
    f.place_model("12345", 1700000123);
    const std::string build = analysis::provider::ort_api()->GetBuildInfoString();
    // The 5 is the size in bytes of "12345", and the number after it is the time given to
    // place_model.
    EXPECT_EQ(analysis::selection_key(f.app()),
              "v2|" + build + "|linux|" + arch() +
                  "|no adapter|WebGPU plugin not available (not used on this platform)|5|1700000123|app 0.1.0");
}

TEST(SelectionKey, WithoutTheModelNamesOnlyPlatformAndVersion) {
    EngineFixture f;
    EXPECT_EQ(analysis::selection_key(f.app()), "no native model|linux|" + arch() + "|app 0.1.0");
    EXPECT_EQ(analysis::selection_key_for(std::unexpected(std::string("gone")), "2.3.4"),
              "no native model|linux|" + arch() + "|app 2.3.4");
}

TEST(SelectionKey, ChangesWithModelTimeSizeAndVersion) {
    EngineFixture f;
    f.place_model("12345", 1700000000);
    const std::string before = analysis::selection_key(f.app());
    f.set_model_mtime(1700000001);
    const std::string touched = analysis::selection_key(f.app());
    // One byte more with an unchanged time, so the size alone must alter the key.
    f.place_model("123456", 1700000001);
    const std::string grown = analysis::selection_key(f.app());
    f.fake.handle->version = "0.2.0";
    const std::string other_version = analysis::selection_key(f.app());
    EXPECT_NE(before, touched);
    EXPECT_NE(touched, grown);
    // Cutting at the last bar drops the app version; the rest must be equal.
    EXPECT_EQ(other_version.substr(0, other_version.rfind('|')), grown.substr(0, grown.rfind('|')));
    EXPECT_TRUE(other_version.ends_with("|app 0.2.0"));
}

}  // namespace
