/*
 * Checks how exported segments are joined by ffmpeg: the text of the list file, the command line
 * that reads it, and the run that writes the list and starts the program. The first test compares
 * plain values. The second puts small shell scripts in ffmpeg's place, so that each exit status
 * and message can be produced at will and matched with the reported error.
 */
#include "export/concat.hpp"

#include <gtest/gtest.h>

#include "support/fake_program.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

using testing_support::TempDir;
using testing_support::write_program;
using Args = std::vector<std::string>;

TEST(Concat, ListTextAndArguments) {
    const std::string RESAMPLE = "aresample=async=1:min_hard_comp=0.01:first_pts=0";
    // A quote inside a path closes the quoted text, adds an escaped quote and opens it again. The
    // entries are separated by newlines, with none after the last.
    EXPECT_EQ(exporter::concat_list({"/t/seg_0000.mp4", "/t/it's/seg_0001.mp4", "/t/seg_0002.mp4"}),
              "file '/t/seg_0000.mp4'\nfile '/t/it'\\''s/seg_0001.mp4'\nfile '/t/seg_0002.mp4'");
    // The list holds absolute paths, which the concat demuxer refuses unless -safe is 0. The
    // output ends in .part, which names no container, so -f mp4 has to be given. The file: prefix
    // keeps a colon in a path from being read as a protocol.
    EXPECT_EQ(exporter::concat_args("/t/segments.txt", "/o/out.mp4.part", false),
              (Args{"-y", "-f", "concat", "-safe", "0", "-i", "file:/t/segments.txt", "-c:v", "copy", "-c:a", "aac",
                    "-b:a", "128k", "-af", RESAMPLE, "-f", "mp4", "file:/o/out.mp4.part"}));
    // The flag adds only the hvc1 tag. It stands after the input and before the output, so it
    // applies to the file being written.
    EXPECT_EQ(exporter::concat_args("/t/segments.txt", "/o/out.mp4.part", true), (Args{"-y",
                                                                                       "-f",
                                                                                       "concat",
                                                                                       "-safe",
                                                                                       "0",
                                                                                       "-i",
                                                                                       "file:/t/segments.txt",
                                                                                       "-c:v",
                                                                                       "copy",
                                                                                       "-c:a",
                                                                                       "aac",
                                                                                       "-b:a",
                                                                                       "128k",
                                                                                       "-af",
                                                                                       RESAMPLE,
                                                                                       "-tag:v",
                                                                                       "hvc1",
                                                                                       "-f",
                                                                                       "mp4",
                                                                                       "file:/o/out.mp4.part"}));
}

TEST(Concat, WritesTheListAndReportsFailures) {
    TempDir dir;
    auto ok = write_program(dir / "ok", "exit 0\n");
    auto list = dir / "segments.txt";
    // The script creates no output file, so success here rests on the exit status and the
    // messages, not on o.part being there.
    ASSERT_TRUE(exporter::concat_segments(ok, {"/t/a.mp4", "/t/b.mp4"}, list, dir / "o.part", false).has_value());
    EXPECT_EQ(testing_support::read_text(list), "file '/t/a.mp4'\nfile '/t/b.mp4'");

    auto fail = write_program(dir / "fail", "exit 4\n");
    EXPECT_EQ(exporter::concat_segments(fail, {"/t/a.mp4"}, list, dir / "o.part", false).error(),
              "ffmpeg concat failed (exit 4)");
    // The shell kills itself, so there is no exit code to report and the text says so.
    auto killed = write_program(dir / "killed", "kill -9 $$\n");
    EXPECT_EQ(exporter::concat_segments(killed, {"/t/a.mp4"}, list, dir / "o.part", false).error(),
              "ffmpeg concat failed (exit none, ended by a signal)");
    // A write error names its cause, also when ffmpeg ends with status 0 after it (it does so
    // when the trailer cannot be written to a full disk).
    auto full =
        write_program(dir / "full", "echo 'Error writing trailer of o.part: No space left on device' >&2\nexit 0\n");
    EXPECT_EQ(exporter::concat_segments(full, {"/t/a.mp4"}, list, dir / "o.part", false).error(),
              "ffmpeg concat failed: No space left on device (os error 28)");
    // A cause found in the messages is added to a failing exit code, whereas the status 0 above is
    // left out of the text.
    auto denied = write_program(dir / "denied", "echo 'o.part: Permission denied' >&2\nexit 1\n");
    EXPECT_EQ(exporter::concat_segments(denied, {"/t/a.mp4"}, list, dir / "o.part", false).error(),
              "ffmpeg concat failed (exit 1): Permission denied (os error 13)");
    // An empty list is refused even though this program would have succeeded.
    EXPECT_EQ(exporter::concat_segments(ok, {}, list, dir / "o.part", false).error(), "concat called with no segments");
    // The parent folder does not exist and is not created, so the error comes from writing the
    // list.
    EXPECT_EQ(exporter::concat_segments(ok, {"/t/a.mp4"}, dir / "no" / "segments.txt", dir / "o.part", false).error(),
              "Failed to write segments list: No such file or directory (os error 2)");
    // A program that cannot be started gets a text of its own, apart from those for one that ran
    // and failed.
    EXPECT_EQ(exporter::concat_segments(dir / "none", {"/t/a.mp4"}, list, dir / "o.part", false).error(),
              "Failed to spawn ffmpeg for concat: No such file or directory (os error 2)");
}
