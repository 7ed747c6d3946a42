// The staging folder of an install, as a normal user would meet it: folders of any mode in the
// archive, an installed copy with read-only folders, a second entry for one path, a full disk.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "support/temp_dir.hpp"
#include "update_fixture.hpp"
#include "updater/install.hpp"
#include "util/unique_fd.hpp"

using testing_support::TempDir;
using update_fixture::make_app_folder;
using update_fixture::make_tar;
namespace fs = std::filesystem;

namespace {

// Runs `body` in a child process as a user without root's powers: `nobody` when the tests run as
// root (the folder is handed over to it first), else the user itself. Answers the body's text,
// or nothing (with the reason in `skip`) when no such user can be had.
std::optional<std::string> as_normal_user(const fs::path& folder, const std::function<std::string()>& body,
                                          std::string& skip) {
    // Without root these ids stay as they are and the child changes nothing about itself.
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (uid == 0) {
        const passwd* pw = ::getpwnam("nobody");
        if (!pw) {
            skip = "the tests run as root and there is no user \"nobody\" to run the staging as";
            return std::nullopt;
        }
        uid = pw->pw_uid;
        gid = pw->pw_gid;
        // lchown changes a link itself and not what it points to. The iterator leaves out the
        // folder it starts from, which is why that gets its own call afterwards.
        for (auto& e : fs::recursive_directory_iterator(folder)) (void)::lchown(e.path().c_str(), uid, gid);
        (void)::chown(folder.c_str(), uid, gid);
    }
    int fds[2];
    // A failed pipe is answered as text and not as a skip, so the caller's comparison fails and
    // shows the reason.
    if (::pipe(fds) != 0) return "pipe: " + std::string(std::strerror(errno));
    // The change of user cannot be undone, so it happens in a child and the test process keeps its
    // own rights. Memory is not shared after the fork: what the body changes in captured variables
    // is lost, and only the text written to the pipe comes back.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string text;
        // The order matters: groups first, then the group id, and the user id last, because once
        // root is given up the process may no longer change its groups.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            text = "cannot become the normal user: " + std::string(std::strerror(errno));
        else text = body();
        (void)!::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    // Reads to the end of the pipe before waiting for the child. A child with more text than the
    // pipe holds would block in write, and waiting first would then never end. The end is seen
    // only because the parent has closed its own writing side.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child leaves with status 0 even when it could not change user, so the text alone tells
    // what happened.
    return text;
}

// Entries of a minimal application archive: the root folder, the mark and the executable. The
// extra ones are appended in the order given, so a folder can be listed before the files in it.
json version_entries(const std::string& version, const json& extra) {
    json entries = json::array({
        {{"name", "./"}, {"type", "dir"}, {"mode", "755"}},
        {{"name", "./velmora-app.json"},
         {"content", json{{"identifier", "com.velmora.app"}, {"version", version}}.dump()}},
        {{"name", "./velmora"}, {"content", "#!/bin/sh\necho " + version + "\n"}, {"mode", "755"}},
    });
    for (const auto& e : extra) entries.push_back(e);
    return entries;
}

// Installs the archive over the folder; "" on success, else the error.
std::string install(const fs::path& archive, const fs::path& folder, const std::string& version) {
    util::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    auto r = updater::install_archive(fd.get(), {folder, "velmora", "com.velmora.app"}, version);
    return r ? "" : r.error();
}

// What lies beside the application folder, and its version.
std::string beside_and_version(const fs::path& folder) {
    // On a clean install the application folder is alone in its parent and the answer is just
    // "version 0.2.0". A staging folder or old copy that was not removed adds a line, and an
    // unreadable mark puts its error in place of the version.
    std::string out;
    for (auto& e : fs::directory_iterator(folder.parent_path()))
        if (e.path() != folder) out += "left beside: " + e.path().filename().string() + "\n";
    auto mark = updater::read_folder_mark(folder);
    return out + "version " + (mark ? mark->version : mark.error());
}

}  // namespace

TEST(UpdateStaging, FoldersOfAnyModeInstallAndTheNextUpdateRemovesTheOldCopy) {
    struct Case {
        const char* what;
        const char* mode;          // of the archive's folder "resources"
        bool installed_read_only;  // the installed copy already holds a read-only folder
    };
    const Case cases[] = {
        {"a folder of mode 0000", "000", false},
        {"a read-only folder", "555", false},
        {"an installed copy with a read-only folder", "755", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path folder = dir / "apps" / "velmora";
        make_app_folder(folder, "0.1.0");
        // A user without root's powers cannot delete files from a folder of mode 0555, even as its
        // owner. Root is not held back by that, so the case shows something only when run as a
        // normal user.
        if (c.installed_read_only) fs::permissions(folder / "resources", fs::perms(0555));
        // The folder's entry comes before the file inside it. Setting mode 000 at once would stop
        // the installer from writing model.bin.
        make_tar(dir / "v2.tar.gz",
                 version_entries("0.2.0", json::array({
                                              {{"name", "./resources"}, {"type", "dir"}, {"mode", c.mode}},
                                              {{"name", "./resources/model.bin"}, {"content", "weights 2"}},
                                          })));
        // This version has no resources folder, so its install must remove the copy of 0.2.0
        // together with the folder that came with the unusual mode.
        make_tar(dir / "v3.tar.gz", version_entries("0.3.0", json::array()));
        std::string skip;
        auto seen = as_normal_user(
            dir.path(),
            [&] {
                std::string out = "install 0.2.0: " + install(dir / "v2.tar.gz", folder, "0.2.0") + "\n";
                out += beside_and_version(folder) + "\n";
                // Read by the same normal user, so the installed folder must be open to its owner
                // even where the archive said 000.
                std::string model = update_fixture::read_text(folder / "resources" / "model.bin");
                out += "model: " + model + "\n";
                out += "install 0.3.0: " + install(dir / "v3.tar.gz", folder, "0.3.0") + "\n";
                return out + beside_and_version(folder);
            },
            skip);
        // Skipping leaves the whole test, not only this case.
        if (!seen) GTEST_SKIP() << skip;
        // Nothing after "install 0.2.0: " means success, since install answers an empty string
        // then. A leftover would appear as a "left beside" line before the version.
        EXPECT_EQ(*seen, "install 0.2.0: \nversion 0.2.0\nmodel: weights 2\ninstall 0.3.0: \nversion 0.3.0") << c.what;
    }
}

// The two names in a case lead to one path, some in different spellings such as "a" and "./a".
// Even a folder listed twice is refused, though making it again would do no harm.
TEST(UpdateStaging, ASecondEntryForOnePathIsRefused) {
    struct Case {
        const char* what;
        json entries;
    };
    const Case cases[] = {
        {"a file twice", json::array({{{"name", "a"}, {"content", "one"}}, {{"name", "./a"}, {"content", "two"}}})},
        {"a file, then a folder", json::array({{{"name", "a"}, {"content", "one"}}, {{"name", "a"}, {"type", "dir"}}})},
        {"a folder, then a file", json::array({{{"name", "a/"}, {"type", "dir"}}, {{"name", "a"}, {"content", "x"}}})},
        {"a folder twice", json::array({{{"name", "a"}, {"type", "dir"}}, {{"name", "a/"}, {"type", "dir"}}})},
    };
    for (const auto& c : cases) {
        TempDir dir;
        make_tar(dir / "a.tar.gz", c.entries);
        fs::create_directories(dir / "out");
        util::UniqueFd fd(::open((dir / "a.tar.gz").c_str(), O_RDONLY | O_CLOEXEC));
        auto r = updater::unpack_tar_gz(fd.get(), dir / "out");
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().starts_with("the update archive holds a second entry for the same path: ")) << r.error();
        // The error may quote the name with or without its final slash, so both are accepted.
        EXPECT_TRUE(r.error().ends_with("a") || r.error().ends_with("a/")) << r.error();
    }
}

TEST(UpdateStaging, AFullDiskWhileUnpackingSaysSo) {
    TempDir dir;
    fs::path disk = dir / "disk";
    fs::create_directories(disk);
    // The mount is tried only as root, since the first condition ends the test for others.
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << std::strerror(errno);
    // 61440 bytes cannot fit on a disk of 16 KiB. The archive lies outside that disk, so only the
    // unpacking runs out of room.
    std::string content(60 * 1024, 'w');  // the archive's maker takes it as one argument
    make_tar(dir / "a.tar.gz", json::array({{{"name", "big.bin"}, {"content", content}}}));
    util::UniqueFd fd(::open((dir / "a.tar.gz").c_str(), O_RDONLY | O_CLOEXEC));
    auto r = updater::unpack_tar_gz(fd.get(), disk);
    ::umount2(disk.c_str(), MNT_DETACH);
    // Checked after the unmount, because a failing assertion returns at once and would leave the
    // disk mounted when TempDir removes its folder.
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("No space left on device"), std::string::npos) << r.error();
}
