/*
 * Checks how a video gets into a project folder, by moving it in or by copying it, against real
 * files in temporary directories. Most tests compare the complete folder content afterwards, so a
 * leftover temporary file or a wrongly removed neighbour shows up as well as a wrong answer.
 * Moving renames the file to "video" plus its lower-case extension and clears older imports, while
 * copying keeps the file's own name and leaves the source. The last test covers the name helpers
 * for paths, extensions and stems.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <map>

#include "store/import.hpp"
#include "store_fixture.hpp"

using store_testing::read_bytes;
using store_testing::StoreFixture;
using store_testing::write_bytes;
namespace fs = std::filesystem;

namespace {

using Entries = std::map<std::string, std::string>;  // name -> content, "<dir>" for folders

// Takes a snapshot of one folder level; a folder that doesn't exist gives an empty map, the same
// as an empty one.
Entries entries(const fs::path& dir) {
    Entries out;
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir))
        out[e.path().filename().string()] = e.is_directory() ? "<dir>" : read_bytes(e.path());
    return out;
}

// Stands in for rename and fails as the system call does between two file systems, so the copying
// path can be tested on a single volume.
int refuse_across_volumes(const char*, const char*) {
    errno = EXDEV;
    return -1;
}

}  // namespace

TEST(ImportVideo, MovesTheSourceInAsVideoWithItsLowerCaseExtension) {
    struct Case {
        const char* what;
        Entries outside;  // files made beside the workspace
        Entries project;  // files already in the project folder
        // A function rather than a string, because the temporary directories get their paths when
        // the case runs.
        std::function<std::string(const std::string& outside, const std::string& project)> path;
        std::string answer;  // destination name, or the error
        Entries after;       // the project folder afterwards
        std::vector<std::string> outside_after;
    };
    // Older imports are recognised by the stem "video": "video.avi", "video." and "video.mp4" have
    // it, while "video.tar.gz" has the stem "video.tar" and stays. They are removed after the move
    // has succeeded, so a missing source leaves video.avi in place. A path that already names the
    // destination, even written with "/./", changes nothing and also leaves video.avi. In the NUL
    // case the path, if cut at that byte, would name the existing file "a", so "a" has to remain
    // outside.
    const std::vector<Case> cases{
        {"file URL with a blank",
         {{"My Clip.MOV", "mov"}},
         {},
         [](auto& o, auto&) { return "file://" + o + "/My%20Clip.MOV"; },
         "video.mov",
         {{"video.mov", "mov"}},
         {}},
        {"file URL with localhost, query and fragment",
         {{"a.mkv", "mkv"}},
         {},
         [](auto& o, auto&) { return "FILE://localhost" + o + "/a.mkv?t=3#x"; },
         "video.mkv",
         {{"video.mkv", "mkv"}},
         {}},
        {"no extension",
         {{"clip", "raw"}},
         {},
         [](auto& o, auto&) { return o + "/clip"; },
         "video.mp4",
         {{"video.mp4", "raw"}},
         {}},
        {"only a leading dot",
         {{".clip", "raw"}},
         {},
         [](auto& o, auto&) { return o + "/.clip"; },
         "video.mp4",
         {{"video.mp4", "raw"}},
         {}},
        {"older imports go, other names stay",
         {{"clip.mp4", "new"}},
         {{"video.avi", "old"},
          {"video.", "old"},
          {"video", "old"},
          {"video.mp4", "old"},
          {"video.tar.gz", "tar"},
          {"notes.txt", "n"},
          {"preview.png", "p"}},
         [](auto& o, auto&) { return o + "/clip.mp4"; },
         "video.mp4",
         {{"video.mp4", "new"}, {"video.tar.gz", "tar"}, {"notes.txt", "n"}, {"preview.png", "p"}},
         {}},
        {"already the project's video",
         {},
         {{"video.mp4", "same"}, {"video.avi", "old"}},
         [](auto&, auto& p) { return p + "/./video.mp4"; },
         "video.mp4",
         {{"video.mp4", "same"}, {"video.avi", "old"}},
         {}},
        {"upper-case extension inside the folder",
         {},
         {{"video.MOV", "mov"}},
         [](auto&, auto& p) { return p + "/video.MOV"; },
         "video.mov",
         {{"video.mov", "mov"}},
         {}},
        {"a failed move leaves the old video",
         {},
         {{"video.avi", "old"}},
         [](auto& o, auto&) { return o + "/missing.mp4"; },
         "Failed to import video: No such file or directory (os error 2)",
         {{"video.avi", "old"}},
         {}},
        {"host that is not local",
         {{"x.mp4", "x"}},
         {},
         [](auto&, auto&) { return std::string("file://server/x.mp4"); },
         "Invalid video URL: file://server/x.mp4",
         {},
         {"x.mp4"}},
        {"a NUL in the path",
         {{"a", "a"}},
         {},
         [](auto& o, auto&) { return o + "/a" + std::string(1, '\0') + "b.mp4"; },
         "Failed to import video: file name contained an unexpected NUL byte",
         {},
         {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFixture s;
        testing_support::TempDir outside;
        const fs::path dir = s.project_dir("p1");
        for (const auto& [name, content] : c.outside) write_bytes(outside / name, content);
        for (const auto& [name, content] : c.project) write_bytes(dir / name, content);
        // The loop above has just written "video" as a plain file. It is swapped for a folder
        // here, and the expected content gains a "<dir>" entry to match.
        if (c.project.contains("video")) {
            fs::remove(dir / "video");
            fs::create_directories(dir / "video");  // a folder named "video" is not removed
        }
        Entries after = c.after;
        if (c.project.contains("video")) after["video"] = "<dir>";

        auto r = s.call("import_video", {{"projectId", "p1"}, {"path", c.path(outside.path().string(), dir.string())}});
        // Tells success from failure by the expected text: destination names start with "video",
        // while the error messages start with "Failed" or "Invalid".
        if (c.answer.starts_with("video")) {
            ASSERT_TRUE(r.has_value()) << r.error();
            EXPECT_EQ(*r, (dir / c.answer).string());
        } else {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), c.answer);
        }
        EXPECT_EQ(entries(dir), after);
        // Directory order is unspecified, but no case puts more than one file outside, so the
        // lists can be compared directly.
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(outside.path())) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, c.outside_after);
    }
}

TEST(ImportVideo, AcrossVolumesCopiesThroughATemporaryFileAndRemovesTheSource) {
    StoreFixture s;
    testing_support::TempDir outside;
    const fs::path source = outside / "clip.MP4";
    write_bytes(source, std::string(200000, 'v'));
    ::chmod(source.c_str(), 0640);
    write_bytes(s.project_dir("p1") / "video.webm", "old");

    // Called directly instead of through the command, so that the failing rename can be handed in.
    auto r = store::import_video(s.paths(), "p1", source.string(), refuse_across_volumes);
    ASSERT_TRUE(r.has_value()) << r.error();
    const fs::path dest = s.project_dir("p1") / "video.mp4";
    EXPECT_EQ(*r, dest.string());
    // Comparing the whole folder shows that the temporary file is gone, the old video.webm was
    // removed and the extension is in lower case.
    EXPECT_EQ(entries(s.project_dir("p1")), (Entries{{"video.mp4", std::string(200000, 'v')}}));
    // The mode was set to 0640 on the source, so the copy has to carry the permissions over as
    // well as the bytes.
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_FALSE(fs::exists(source));
}

// A folder, a FIFO or a link to a folder is never moved in (a later delete_project would remove
// it with the project), on one volume or across volumes; the old video and the source stay.
TEST(ImportVideo, OnlyARegularFileIsMovedIn) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& source, const fs::path& outside)> make;
        store::RenameFn rename;
    };
    // The names end in .mp4, so the extension gives no reason for refusal. The FIFO has no writer:
    // a plain blocking open for reading would hang on it, so its type has to be checked before it
    // is opened.
    const Case cases[] = {
        {"a folder", [](const fs::path& p, const fs::path&) { fs::create_directories(p / "inside"); }, nullptr},
        {"a folder across volumes", [](const fs::path& p, const fs::path&) { fs::create_directories(p); },
         refuse_across_volumes},
        {"a FIFO", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, nullptr},
        {"a link to a folder",
         [](const fs::path& p, const fs::path& outside) {
             fs::create_directories(outside / "real");
             fs::create_directory_symlink(outside / "real", p);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreFixture s;
        testing_support::TempDir outside;
        const fs::path source = outside / "folder.mp4";
        c.make(source, outside.path());
        write_bytes(s.project_dir("p1") / "video.avi", "old");
        auto r = store::import_video(s.paths(), "p1", source.string(), c.rename);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "Failed to import video: " + source.string() + " is not a regular file");
        EXPECT_EQ(entries(s.project_dir("p1")), (Entries{{"video.avi", "old"}}));
        // symlink_status does not follow links, so for the last case this checks that the link
        // itself is still there, not just its target.
        EXPECT_TRUE(fs::exists(fs::symlink_status(source)));
    }
    // Through a file URL the refusal names the resolved path.
    StoreFixture s;
    testing_support::TempDir outside;
    fs::create_directories(outside / "My Folder");
    // The URL is passed with %20, but the expected message has a blank, as the path is decoded
    // before the file is examined.
    EXPECT_EQ(s.err("import_video", {{"projectId", "p1"}, {"path", "file://" + (outside / "My%20Folder").string()}}),
              "Failed to import video: " + (outside / "My Folder").string() + " is not a regular file");
    EXPECT_TRUE(fs::is_directory(outside / "My Folder"));
}

TEST(CopyFileToWorkspace, ReplacesAnEarlierCopyAndKeepsTheSource) {
    StoreFixture s;
    testing_support::TempDir outside;
    const fs::path source = outside / "clip.mp4";
    write_bytes(source, "first");
    ::chmod(source.c_str(), 0604);
    const fs::path dest = s.project_dir("p1") / "clip.mp4";
    EXPECT_EQ(s.ok("copy_file_to_workspace", {{"projectId", "p1"}, {"srcPath", source.string()}}), dest.string());
    write_bytes(source, "second, longer");
    EXPECT_EQ(s.ok("copy_file_to_workspace", {{"projectId", "p1"}, {"srcPath", source.string()}}), dest.string());
    EXPECT_EQ(read_bytes(dest), "second, longer");
    EXPECT_EQ(read_bytes(source), "second, longer");
    EXPECT_EQ(fs::status(dest).permissions() & fs::perms::all, fs::perms(0604));

    // Source and destination are the same file here. Emptying the destination before reading the
    // source would lose its content.
    EXPECT_EQ(s.ok("copy_file_to_workspace", {{"projectId", "p1"}, {"srcPath", dest.string()}}), dest.string());
    EXPECT_EQ(read_bytes(dest), "second, longer") << "copying a file onto itself changes nothing";

    EXPECT_EQ(s.err("copy_file_to_workspace", {{"projectId", "p1"}, {"srcPath", (outside / "gone.mp4").string()}}),
              "Failed to copy file: No such file or directory (os error 2)");
}

TEST(CopyFileToWorkspace, ANameThatIsNotUtf8BecomesVideoMp4) {
    StoreFixture s;
    testing_support::TempDir outside;
    // The byte 0xFF can't occur in valid UTF-8, so this name can't be returned as text and the
    // fixed name is used instead.
    const fs::path source = outside / "clip\xff.mp4";
    write_bytes(source, "bytes");
    EXPECT_EQ(s.ok("copy_file_to_workspace", {{"projectId", "p1"}, {"srcPath", source.string()}}),
              (s.project_dir("p1") / "video.mp4").string());
    EXPECT_EQ(read_bytes(s.project_dir("p1") / "video.mp4"), "bytes");
}

TEST(PathNames, LastComponentExtensionAndStem) {
    struct Case {
        std::string path;
        std::optional<std::string> last;
    };
    // A trailing slash or "/." is ignored, so "/a/clip.mp4/." still yields "clip.mp4". A path that
    // ends in ".." or has nothing but a root or "." has no last name.
    const std::vector<Case> components{
        {"/a/clip.mp4", "clip.mp4"},
        {"/a/clip.mp4/", "clip.mp4"},
        {"/a/clip.mp4/.", "clip.mp4"},
        {"a//b", "b"},
        {"clip", "clip"},
        {"/a/..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
    };
    for (const Case& c : components) EXPECT_EQ(store::last_path_component(c.path), c.last) << c.path;

    struct Name {
        std::string name;
        std::optional<std::string> ext;
        std::string stem;
    };
    // The split is at the last dot, unless that dot starts the name: ".video" is all stem.
    // "video." has an empty extension and "video" has none, yet both share the stem "video".
    const std::vector<Name> names{
        {"video.avi", "avi", "video"},      {"video.", "", "video"},
        {"video", std::nullopt, "video"},   {"video.tar.gz", "gz", "video.tar"},
        {".video", std::nullopt, ".video"}, {"..", std::nullopt, ".."},
        {"My Clip.MOV", "MOV", "My Clip"},
    };
    for (const Name& n : names) {
        EXPECT_EQ(store::file_extension(n.name), n.ext) << n.name;
        EXPECT_EQ(store::file_stem(n.name), n.stem) << n.name;
    }
}
