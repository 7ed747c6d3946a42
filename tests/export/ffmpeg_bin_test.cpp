/*
 * Checks the search for the ffmpeg and ffprobe programs: first the folder of the app's executable,
 * then the entries of PATH. The search gets the executable's path and the PATH text as arguments,
 * so the first test can stage both in a temporary folder; the second one asks for the real
 * programs of the machine.
 */
#include "export/ffmpeg_bin.hpp"

#include <gtest/gtest.h>

#include "support/fake_program.hpp"
#include "support/temp_dir.hpp"

using testing_support::TempDir;
using testing_support::write_program;

TEST(Sidecar, BesideTheExecutableFirstThenPath) {
    TempDir dir;
    auto app_dir = dir / "app";
    auto exe = app_dir / "velmora";
    write_program(exe, "");
    auto path_dir = dir / "bin";
    auto on_path = write_program(path_dir / "ffprobe", "");
    write_program(path_dir / "ffmpeg", "");
    std::filesystem::create_directories(dir / "empty");
    // ffmpeg now exists in both places and ffprobe on PATH alone, so one lookup shows the
    // precedence and the other the fallback.
    write_program(app_dir / "ffmpeg", "");
    std::filesystem::create_symlink(dir / "nowhere", app_dir / "ffprobe-dangling");
    std::filesystem::create_directories(dir / "notexec");
    std::ofstream(dir / "notexec" / "ffprobe") << "x";
    // The entries ahead of the good one must all be passed over: a folder without the program, an
    // empty entry, a relative one, and a folder whose ffprobe is not executable.
    const std::string path_env =
        (dir / "empty").string() + "::relative:" + (dir / "notexec").string() + ":" + path_dir.string();

    auto beside = ffmpeg_bin::locate(exe, "ffmpeg", path_env);
    ASSERT_TRUE(beside.has_value()) << beside.error();
    EXPECT_EQ(*beside, app_dir / "ffmpeg");

    auto from_path = ffmpeg_bin::locate(exe, "ffprobe", path_env);
    ASSERT_TRUE(from_path.has_value()) << from_path.error();
    EXPECT_EQ(*from_path, on_path);

    struct Case {
        std::string name;
        std::optional<std::string> path_env;
    };
    // No PATH at all, a link whose target does not exist, and a PATH with just a relative entry.
    // Each counts as not found, and the message names the place beside the executable.
    const Case missing[] = {{"ffprobe", std::nullopt}, {"ffprobe-dangling", path_env}, {"ffprobe", "relative"}};
    for (const auto& c : missing) {
        auto r = ffmpeg_bin::locate(exe, c.name, c.path_env);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), "FFmpeg is missing: " + c.name + " not found at " + (app_dir / c.name).string() +
                                 ". The installation is incomplete: reinstall the app.");
    }

    auto no_exe =
        ffmpeg_bin::locate(std::unexpected(std::string("No such file or directory (os error 2)")), "ffmpeg", path_env);
    EXPECT_EQ(no_exe.error(), "Failed to locate the app executable: No such file or directory (os error 2)");
    // A bare file name has no parent folder to search in; this is an error even though PATH holds
    // an ffmpeg.
    auto no_parent = ffmpeg_bin::locate(std::filesystem::path("velmora"), "ffmpeg", path_env);
    EXPECT_EQ(no_parent.error(), "The app executable has no parent directory");
}

// Needs both programs installed, beside the test executable or on PATH.
TEST(Sidecar, FindsThisMachinesPrograms) {
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        auto p = ffmpeg_bin::sidecar(name);
        ASSERT_TRUE(p.has_value()) << p.error();
        EXPECT_EQ(p->filename(), name);
        EXPECT_TRUE(p->is_absolute());
    }
}
