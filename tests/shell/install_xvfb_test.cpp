// scripts/install into a temporary folder and temporary XDG directories: the desktop entry and the
// icons the desktop finds, the installed copy started from its entry under Xvfb (its window's
// icon and class, its own runtime library and model), and --uninstall, which leaves the data.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_text.hpp"
#include "support/script_said.hpp"
#include "support/temp_dir.hpp"

using testing_support::TempDir;

namespace {

using testing_support::read_text;
using testing_support::said;

namespace fs = std::filesystem;

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// The icons of a _NET_WM_ICON value (xprop's "32c" list: width, height, then width * height
// ARGB pixels, for each icon), by size.
std::map<int, std::vector<unsigned long>> icons_of(const std::string& xprop) {
    std::map<int, std::vector<unsigned long>> icons;
    auto eq = xprop.find('=');
    if (eq == std::string::npos) return icons;
    std::vector<unsigned long> values;
    std::istringstream in(xprop.substr(eq + 1));
    for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoul(item));
    for (size_t i = 0; i + 2 <= values.size();) {
        size_t w = values[i], h = values[i + 1], n = w * h;
        if (i + 2 + n > values.size()) break;
        icons[static_cast<int>(w)] = std::vector<unsigned long>(values.begin() + i + 2, values.begin() + i + 2 + n);
        if (w != h) icons.erase(static_cast<int>(w));
        i += 2 + n;
    }
    return icons;
}

// A PNG's pixels as _NET_WM_ICON holds them (ARGB, one number each), read with the ffmpeg program.
std::vector<unsigned long> argb_of(const fs::path& png) {
    std::string cmd = "ffmpeg -v error -i " + q(png) + " -f rawvideo -pix_fmt rgba -";
    std::vector<unsigned long> out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    unsigned char px[4];
    while (fread(px, 1, 4, p) == 4)
        out.push_back((static_cast<unsigned long>(px[3]) << 24) | (px[0] << 16) | (px[1] << 8) | px[2]);
    pclose(p);
    return out;
}

// The folder's entries with their sizes and modification times, one a line.
std::string listing(const fs::path& folder) {
    std::string cmd = "cd " + q(folder) + " && find . -printf '%p %y %s %T@\\n' | sort";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace

TEST(InstallUnderXvfb, TheInstalledCopyStartsFromItsEntryWithItsIconAndUninstallKeepsTheData) {
    TempDir dir;
    for (const char* d : {"home", "data", "cache", "config", "run"}) fs::create_directories(dir / d);
    fs::permissions(dir / "run", fs::perms::owner_all);
    const fs::path prefix = dir / "apps folder" / "velmora-studio";  // a name to quote in Exec
    const fs::path data = dir / "data" / "com.velmora.app";
    const fs::path entry = dir / "data" / "applications" / "com.velmora.app.desktop";
    const fs::path theme = dir / "data" / "icons" / "hicolor";
    const std::string install = std::string(VELMORA_SOURCE_DIR) + "/scripts/install";
    // The model's time marks the installed file: the engine's cache key holds the time of the
    // model it loaded.
    constexpr const char* MODEL_TIME = "978307200";
    std::ofstream(dir / "run.sh")
        << "export HOME=" << q(dir / "home") << " XDG_DATA_HOME=" << q(dir / "data")
        << " XDG_CACHE_HOME=" << q(dir / "cache") << " XDG_CONFIG_HOME=" << q(dir / "config")
        << " XDG_RUNTIME_DIR=" << q(dir / "run") << " WEBKIT_DISABLE_COMPOSITING_MODE=1\n"
        << "for n in 1 2; do '" << install << "' --build-dir '" << VELMORA_TEST_BUILD_DIR << "' --prefix " << q(prefix)
        << " >>" << q(dir / "install.out") << " 2>&1; echo SAY install-$n $?; done\n"
        << "desktop-file-validate " << q(entry) << "; echo SAY validate-entry $?\n"
        << "desktop-file-validate " << q(prefix / "share/applications/com.velmora.app.desktop")
        << "; echo SAY validate-folder $?\n"
        << "touch -d @" << MODEL_TIME << " " << q(prefix / "resources/model/velmora-rally.onnx") << "\n"
        << "gio launch " << q(entry) << " >" << q(dir / "app.out") << " 2>&1; echo SAY launch $?\n"
        << "for i in $(seq 1 600); do w=$(xdotool search --onlyvisible --name '^Velmora$' | head -1); "
        << "[ -n \"$w\" ] && break; sleep 0.1; done\n"
        << "xprop -id $w -notype WM_CLASS >" << q(dir / "class") << "\n"
        << "xprop -id $w -notype -f _NET_WM_ICON 32c '=$0+\\n' _NET_WM_ICON >" << q(dir / "icon") << "\n"
        << "pid=$(xprop -id $w -notype _NET_WM_PID | grep -o '[0-9]*$')\n"
        << "echo SAY exe $(readlink /proc/$pid/exe)\n"
        // The first start's engine test measures the native engine with the bundled model.
        << "for i in $(seq 1 1200); do [ -s " << q(data / "analysis/ep-cache.json") << " ] && break; sleep 0.1; done\n"
        << "echo SAY runtime $(grep -o '/.*libonnxruntime.so.1' /proc/$pid/maps | sort -u)\n"
        << "kill $pid; while kill -0 $pid 2>/dev/null; do sleep 0.1; done; sleep 1\n"
        << "cd " << q(data) << " && find . -printf '%p %y %s %T@\\n' | sort >" << q(dir / "before") << "\n"
        << "for n in 1 2; do '" << install << "' --uninstall --prefix " << q(prefix) << " >>"
        << q(dir / "uninstall.out") << " 2>&1; echo SAY uninstall-$n $?; done\n";
    std::string cmd = "xvfb-run -a -s '-screen 0 1440x900x24' dbus-run-session -- sh " + q(dir / "run.sh") + " >" +
                      q(dir / "out") + " 2>&1";
    std::system(cmd.c_str());
    std::string output = read_text(dir / "out") + read_text(dir / "install.out") + read_text(dir / "uninstall.out");
    auto says = said(output);

    // Installed twice (the second replaces the first), and both entries pass the validator.
    EXPECT_EQ(says["install-1"], "0") << output;
    EXPECT_EQ(says["install-2"], "0") << output;
    EXPECT_EQ(says["validate-entry"], "0") << output;
    EXPECT_EQ(says["validate-folder"], "0") << output;
    EXPECT_EQ(says["launch"], "0") << output << read_text(dir / "app.out");

    // The installed copy runs from its folder, on its own runtime library and model.
    EXPECT_EQ(says["exe"], (prefix / "velmora").string()) << output;
    EXPECT_EQ(says["runtime"], (prefix / "libonnxruntime.so.1").string()) << output;
    std::string cache = read_text(data / "analysis/ep-cache.json");
    EXPECT_NE(
        cache.find("|" +
                   std::to_string(fs::file_size(fs::path(VELMORA_SOURCE_DIR) / "resources/model/velmora-rally.onnx")) +
                   "|" + MODEL_TIME + "\""),
        std::string::npos)
        << cache << output;

    // The window's class names the entry; its icons are the icon set's pictures.
    EXPECT_EQ(read_text(dir / "class"), "WM_CLASS = \"com.velmora.app\", \"com.velmora.app\"\n");
    auto icons = icons_of(read_text(dir / "icon"));
    ASSERT_EQ(icons.count(32), 1u) << read_text(dir / "icon").substr(0, 200);
    EXPECT_TRUE(icons[32] ==
                argb_of(fs::path(VELMORA_TEST_BUILD_DIR) / "share/icons/hicolor/32x32/apps/com.velmora.app.png"))
        << "the compiled-in 32 px icon is the icon set's 32 px picture";
    for (int size : {64, 128})
        EXPECT_TRUE(icons[size] ==
                    argb_of(fs::path(VELMORA_TEST_BUILD_DIR) / "share/icons/hicolor" /
                            (std::to_string(size) + "x" + std::to_string(size)) / "apps" / "com.velmora.app.png"))
            << size;

    // Uninstalled (twice, harmlessly): the folder, the entry and the icon links are gone; the
    // data folder is as the application left it.
    EXPECT_EQ(says["uninstall-1"], "0") << output;
    EXPECT_EQ(says["uninstall-2"], "0") << output;
    EXPECT_FALSE(fs::exists(prefix));
    EXPECT_FALSE(fs::exists(entry));
    for (auto it = fs::recursive_directory_iterator(theme); it != fs::recursive_directory_iterator(); ++it)
        EXPECT_FALSE(it->is_symlink()) << it->path();
    EXPECT_TRUE(fs::exists(data / "velmora.db"));
    EXPECT_EQ(listing(data), read_text(dir / "before"));
}

// The entry written for the user names the installed executable by its absolute path, quoted as
// the entry's rules want; a folder that is not an application folder is never replaced or removed.
TEST(Install, TheEntryNamesTheInstalledExecutableAndOtherFoldersAreLeftAlone) {
    TempDir dir;
    const fs::path prefix = dir / "a \"b\" $c%";
    const std::string install = std::string(VELMORA_SOURCE_DIR) + "/scripts/install";
    const std::string env = "env HOME=" + q(dir / "home") + " XDG_DATA_HOME=" + q(dir / "data") + " ";
    auto run = [&](const std::string& args) {
        std::string cmd = env + "'" + install + "' --build-dir '" + VELMORA_TEST_BUILD_DIR + "' " + args + " >" +
                          q(dir / "out") + " 2>&1";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    ASSERT_EQ(run("--prefix " + q(prefix)), 0) << read_text(dir / "out");
    std::string text = read_text(dir / "data/applications/com.velmora.app.desktop");
    EXPECT_NE(text.find("\nExec=\"" + dir.path().string() + "/a \\\\\"b\\\\\" \\\\$c%%/velmora\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nTryExec=" + (prefix / "velmora").string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nName=Velmora Studio\n"), std::string::npos) << text;
    std::string validate = "desktop-file-validate " + q(dir / "data/applications/com.velmora.app.desktop");
    EXPECT_EQ(std::system(validate.c_str()), 0);

    // Folders that hold anything else, or the data, are refused.
    fs::create_directories(dir / "mine");
    std::ofstream(dir / "mine" / "notes.txt") << "mine";
    EXPECT_EQ(run("--prefix " + q(dir / "mine")), 1);
    EXPECT_NE(read_text(dir / "out").find("is not a Velmora Studio folder"), std::string::npos);
    EXPECT_EQ(run("--uninstall --prefix " + q(dir / "mine")), 1);
    EXPECT_TRUE(fs::exists(dir / "mine" / "notes.txt"));
    EXPECT_EQ(run("--prefix " + q(dir / "data")), 1);
    EXPECT_NE(read_text(dir / "out").find("holds the data folder"), std::string::npos) << read_text(dir / "out");
    EXPECT_EQ(run("--prefix " + q(dir / "data" / "com.velmora.app" / "app")), 1);

    EXPECT_EQ(run("--uninstall --prefix " + q(prefix)), 0) << read_text(dir / "out");
    EXPECT_FALSE(fs::exists(prefix));
    EXPECT_FALSE(fs::exists(dir / "data/applications/com.velmora.app.desktop"));
}
