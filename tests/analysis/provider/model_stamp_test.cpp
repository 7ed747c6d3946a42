/*
 * Checks model_stamp against files whose size and modification time are set by hand, including
 * links and names that lead to no file.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "analysis/provider/model_stamp.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::provider::model_stamp;
using analysis::provider::ModelStamp;

void write_file(const std::filesystem::path& p, std::size_t bytes, long mtime) {
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    // The access time comes first, the modification time second. The extra half second tests the
    // rounding: 1000.5 must be reported as 1000.
    const timespec times[2] = {{mtime, 0}, {mtime, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(ModelStamp, ReportsSizeAndWholeSecondsAndNeverFails) {
    testing_support::TempDir dir;
    write_file(dir / "model.onnx", 789, 1000);
    // A modification time of -4.5 seconds must come out as 0, not as a negative number.
    write_file(dir / "old.onnx", 12, -5);
    std::filesystem::create_symlink(dir / "model.onnx", dir / "link.onnx");
    std::filesystem::create_symlink(dir / "gone.onnx", dir / "dangling.onnx");
    struct Case {
        const char* name;
        ModelStamp stamp;
    };
    const Case cases[] = {
        {"model.onnx", {789, 1000}},  // fractions of a second dropped
        {"old.onnx", {12, 0}},        // before the epoch
        {"link.onnx", {789, 1000}},   // the link is followed
        {"dangling.onnx", {0, 0}},   {"missing.onnx", {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(model_stamp(dir / c.name), c.stamp) << c.name;
}

}  // namespace
