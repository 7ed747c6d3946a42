// The real shell under Xvfb with temporary XDG directories: the probe build of the shell runs
// its test page through the bridge; the velmora executable shows the application page.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "support/file_text.hpp"
#include "support/script_said.hpp"
#include "support/temp_dir.hpp"

using testing_support::TempDir;

namespace {

using testing_support::read_text;
using testing_support::said;

// Environment for one launch: temporary XDG directories and home, a private D-Bus session.
std::string session(const TempDir& dir) {
    auto q = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    return "env HOME=" + q(dir / "home") + " XDG_DATA_HOME=" + q(dir / "data") + " XDG_CACHE_HOME=" + q(dir / "cache") +
           " XDG_CONFIG_HOME=" + q(dir / "config") + " XDG_RUNTIME_DIR=" + q(dir / "run") +
           " WEBKIT_DISABLE_COMPOSITING_MODE=1 ";
}

void make_dirs(const TempDir& dir) {
    for (const char* d : {"home", "data", "cache", "config", "run"}) std::filesystem::create_directories(dir / d);
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
}

struct ProbeRun {
    int status = -1;
    std::vector<std::string> lines;  // the page's "PROBE" lines
    std::string output;
};

ProbeRun run_probe(const TempDir& dir, const std::string& tag) {
    auto out = dir / ("probe-" + tag + ".out");
    auto script = dir / ("probe-" + tag + ".sh");
    // The fake desktop services join the private session bus first; the probe's status is the
    // script's status.
    std::ofstream(script) << "/usr/bin/python3 '" << VELMORA_SOURCE_DIR << "/tests/shell/fake_desktop_services.py' '"
                          << (dir / "services.log").string() << "' & services=$!\n"
                          << "for i in $(seq 1 600); do grep -q ready '" << (dir / "services.log").string()
                          << "' 2>/dev/null && break; sleep 0.1; done\n"
                          << session(dir) << "PROBE_SHOT='" << (dir / ("shot-" + tag + ".png")).string()
                          << "' timeout 300 '" << VELMORA_PROBE << "'\n"
                          << "status=$?\nkill $services\nexit $status\n";
    std::string cmd = "xvfb-run -a -s '-screen 0 1440x900x24' dbus-run-session -- sh '" + script.string() + "' >'" +
                      out.string() + "' 2>&1";
    ProbeRun r;
    int status = std::system(cmd.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = read_text(out);
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("PROBE ", 0) == 0) r.lines.push_back(line.substr(6));
    return r;
}

// The colour of one pixel of a PNG file as "rrggbb" (read with the ffmpeg program).
std::string pixel_at(const std::filesystem::path& png, int x, int y) {
    std::string cmd = "ffmpeg -v error -i '" + png.string() + "' -vf 'crop=1:1:" + std::to_string(x) + ":" +
                      std::to_string(y) + "' -f rawvideo -pix_fmt rgb24 -";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "unreadable";
    unsigned char rgb[3] = {};
    size_t n = fread(rgb, 1, 3, p);
    pclose(p);
    if (n != 3) return "unreadable";
    char hex[7];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
    return hex;
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(WindowUnderXvfb, TestPageUsesTheBridgeAndClosingEndsTheProcess) {
    TempDir dir;
    make_dirs(dir);
    ProbeRun first = run_probe(dir, "first");
    EXPECT_EQ(first.status, 0) << first.output;
    for (const char* check :
         {"csp-header",        "csp-enforced", "script-no-policy",  "fallback-start-page", "window-size",
          "version",           "echo",         "app-command",       "plain-error",         "decode-error",
          "not-found",         "acl",          "updater-analytics", "opener-scope",        "notification-denied",
          "channel-order",     "event",        "velvideo",          "desktop-services",    "print-refused",
          "navigation-locked", "screenshot"})
        EXPECT_TRUE(has(first.lines, std::string(check) + " ok")) << check << "\n" << first.output;
    EXPECT_TRUE(has(first.lines, "storage none")) << first.output;
    EXPECT_TRUE(has(first.lines, "done")) << first.output;
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "com.velmora.app" / "velmora.db"));

    // The file manager was asked to show the file as one item, and the unfocused window's
    // notification reached the notification server with its body escaped for markup.
    std::vector<json> calls;
    std::istringstream log(read_text(dir / "services.log"));
    for (std::string line; std::getline(log, line);) {
        json j = json::parse(line);
        if (j["call"] != "ready") calls.push_back(j);
    }
    std::string clip = (dir / "data" / "com.velmora.app").string() + "/probe%20clip%20%231.bin";
    ASSERT_EQ(calls.size(), 2u) << read_text(dir / "services.log");
    EXPECT_EQ(calls[0], json({{"call", "ShowItems"}, {"uris", {"file://" + clip}}}));
    EXPECT_EQ(calls[1], json({{"call", "Notify"},
                              {"app", "Velmora"},
                              {"summary", "Esportazione <b>completata</b>"},
                              {"body", "Partita &amp; &lt;i&gt;finale&lt;/i&gt;.mp4"}}));

    // The screenshot shows the page: its background colour fills the middle of the screen.
    auto shot = dir / "shot-first.png";
    ASSERT_TRUE(std::filesystem::exists(shot));
    EXPECT_EQ(pixel_at(shot, 720, 450), "1e6fd9");
    if (const char* keep = std::getenv("VELMORA_KEEP_SHOTS"))
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / "probe.png",
                                   std::filesystem::copy_options::overwrite_existing);

    // Local storage of the web view lives on in the data directory.
    ProbeRun second = run_probe(dir, "second");
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_TRUE(has(second.lines, "storage kept")) << second.output;
}

TEST(WindowUnderXvfb, VelmoraShowsTheApplicationPage) {
    TempDir dir;
    make_dirs(dir);
    auto shot = dir / "velmora.png";
    auto out = dir / "velmora.out";
    // Starts the application, waits for its window, lets the page draw, takes a screenshot and
    // ends it; RUNNING says that the application was still running at the end.
    std::ofstream(dir / "run.sh")
        << session(dir) << "'" << VELMORA_BINARY << "' & pid=$!\n"
        << "for i in $(seq 1 300); do\n"
        << "  xwininfo -root -tree | grep -q '\"Velmora\"' && break; sleep 0.1\n"
        << "done\n"
        // Wait (up to a minute, for a loaded machine) until the page has drawn
        // its background at the probed point, then take the screenshot.
        << "for i in $(seq 1 120); do\n"
        << "  px=$(ffmpeg -v error -f x11grab -video_size 1440x900 -i \"$DISPLAY\" -frames:v 1 "
        << "-vf crop=1:1:720:300 -f rawvideo -pix_fmt rgb24 - | od -An -tx1 | tr -d ' \\n')\n"
        << "  [ \"$px\" = 0d0d0d ] && break; sleep 0.5\n"
        << "done\n"
        << "ffmpeg -v error -f x11grab -video_size 1440x900 -i \"$DISPLAY\" -frames:v 1 '" << shot.string() << "'\n"
        << "if kill $pid; then echo RUNNING; fi\n"
        << "wait $pid\n";
    std::string cmd = "xvfb-run -a -s '-screen 0 1440x900x24' dbus-run-session -- sh '" + (dir / "run.sh").string() +
                      "' >'" + out.string() + "' 2>&1";
    std::system(cmd.c_str());
    std::string output = read_text(out);
    EXPECT_NE(output.find("RUNNING"), std::string::npos) << output;
    // The data folder was made private before the web view put its own folder in it.
    EXPECT_EQ(std::filesystem::status(dir / "data" / "com.velmora.app").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0700));
    // The kit's dark surface fills the window, under the backdrop of the consent dialog that a
    // first start shows (black at 10 %).
    EXPECT_EQ(pixel_at(shot, 720, 300), "0d0d0d") << output;
    if (const char* keep = std::getenv("VELMORA_KEEP_SHOTS"))
        std::filesystem::copy_file(shot, std::filesystem::path(keep) / "velmora.png",
                                   std::filesystem::copy_options::overwrite_existing);
}

namespace {

// The file-system calls of a traced process (strace -f) that change something under `folder`:
// opens for writing or creating, and every call that makes, moves, removes or changes an entry.
std::vector<std::string> writes_under(const std::filesystem::path& trace, const std::filesystem::path& folder) {
    std::vector<std::string> found;
    std::istringstream in(read_text(trace));
    for (std::string line; std::getline(in, line);) {
        if (line.find(folder.string()) == std::string::npos) continue;
        bool opens = line.find(" open(") != std::string::npos || line.find(" openat(") != std::string::npos;
        bool writes = line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
                      line.find("O_CREAT") != std::string::npos || line.find("O_TRUNC") != std::string::npos;
        if (line.find(" execve(") != std::string::npos) continue;
        if (!opens || writes) found.push_back(line);
    }
    return found;
}

const char* TRACED_CALLS =
    "execve,open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,unlink,unlinkat,rmdir,chmod,fchmodat,"
    "truncate,symlink,symlinkat,link,linkat,utimensat";

// The environment of a test script: temporary home and XDG directories; the data directory is
// the home's default one unless `data_home` is given.
std::string exports(const TempDir& dir, const std::string& data_home = "") {
    auto q = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    return "export HOME=" + q(dir / "home") + " XDG_CACHE_HOME=" + q(dir / "cache") +
           " XDG_CONFIG_HOME=" + q(dir / "config") + " XDG_RUNTIME_DIR=" + q(dir / "run") +
           " WEBKIT_DISABLE_COMPOSITING_MODE=1\n" +
           (data_home.empty() ? "unset XDG_DATA_HOME\n" : "export XDG_DATA_HOME=" + q(data_home) + "\n");
}

// Waits (up to a minute) for one more visible window titled "Velmora" than $1, and sets $w to
// the newest one.
const char* WAIT_FOR_WINDOW = R"(wait_window() {
  for i in $(seq 1 600); do
    n=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | wc -l)
    [ "$n" -gt "$1" ] && break; sleep 0.1
  done
  w=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | tail -1)
}
)";

}  // namespace

// A second start on the default data folder, with the session bus: the running window comes to
// the front and the second process ends at once, having written nothing there. A start with
// another data folder (as each window test has) runs beside it on the same bus, and one driven
// by automation on the same folder is not handed over but refused by the folder's lock.
TEST(WindowUnderXvfb, ASecondStartOnTheSessionBusRaisesTheFirstWindowAndEnds) {
    TempDir dir;
    make_dirs(dir);
    const auto data = dir / "home" / ".local" / "share" / "com.velmora.app";
    auto q = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
    std::ofstream(dir / "run.sh")
        << exports(dir) << WAIT_FOR_WINDOW << "openbox & wm=$!\nsleep 0.5\n"
        << "'" << VELMORA_BINARY << "' >" << q(dir / "first.out") << " 2>&1 & first=$!\n"
        << "wait_window 0; first_window=$w\n"
        << "for i in $(seq 1 300); do [ -f " << q(data / "velmora.db") << " ] && break; sleep 0.1; done\n"
        << "sleep 2\nxdotool windowminimize $first_window; sleep 1\n"
        << "echo SAY minimised $(xprop -id $first_window WM_STATE | grep -c Iconic)\n"
        << "timeout 60 strace -f -qq -o " << q(dir / "second.trace") << " -e trace=" << TRACED_CALLS << " '"
        << VELMORA_BINARY << "' >" << q(dir / "second.out") << " 2>&1\necho SAY second $?\n"
        << "for i in $(seq 1 50); do xprop -id $first_window WM_STATE | grep -q Normal && break; sleep 0.1; done\n"
        << "echo SAY state $(xprop -id $first_window WM_STATE | grep -o 'Normal\\|Iconic')\n"
        << "echo SAY active $(( $(xprop -root _NET_ACTIVE_WINDOW | grep -o '0x[0-9a-f]*') == first_window ))\n"
        << "echo SAY windows $(xdotool search --onlyvisible --name '^Velmora$' | wc -l)\n"
        << "XDG_DATA_HOME=" << q(dir / "other") << " '" << VELMORA_BINARY << "' >" << q(dir / "other.out")
        << " 2>&1 & other=$!\nwait_window 1\n"
        << "echo SAY windows-with-other $(xdotool search --onlyvisible --name '^Velmora$' | wc -l)\n"
        << "if kill -0 $other; then echo SAY other running; fi\n"
        << "timeout 60 '" << VELMORA_BINARY << "' --automation >" << q(dir / "automation.out")
        << " 2>&1\necho SAY automation $?\n"
        << "if kill -0 $first; then echo SAY first running; fi\n"
        // Started again as soon as the first window has gone, while that process still finishes
        // its writes: the new start is not handed to it but waits for its end, and then runs.
        << "xdotool windowclose $first_window\n"
        << "for i in $(seq 1 100); do [ $(xdotool search --onlyvisible --name '^Velmora$' | wc -l) = 1 ] && break; "
        << "sleep 0.05; done\n"
        << "'" << VELMORA_BINARY << "' >" << q(dir / "again.out") << " 2>&1 & again=$!\nwait_window 1\n"
        << "if kill -0 $again; then echo SAY again running; fi\n"
        << "if ! kill -0 $first 2>/dev/null; then echo SAY first-ended yes; fi\n"
        << "kill $first $other $again; wait $first $other $again; kill $wm\n";
    std::string cmd = "xvfb-run -a -s '-screen 0 1440x900x24' dbus-run-session -- sh '" + (dir / "run.sh").string() +
                      "' >'" + (dir / "out").string() + "' 2>&1";
    std::system(cmd.c_str());
    std::string output = read_text(dir / "out");
    auto says = said(output);
    EXPECT_EQ(says["minimised"], "1") << output;
    EXPECT_EQ(says["second"], "0") << read_text(dir / "second.out") << output;
    EXPECT_EQ(says["state"], "Normal") << output;
    EXPECT_EQ(says["active"], "1") << output;
    EXPECT_EQ(says["windows"], "1") << output;
    EXPECT_EQ(writes_under(dir / "second.trace", data), std::vector<std::string>{});
    EXPECT_NE(read_text(dir / "second.trace").find("execve("), std::string::npos) << "the second start was traced";
    EXPECT_EQ(says["windows-with-other"], "2") << read_text(dir / "other.out") << output;
    EXPECT_EQ(says["other"], "running") << output;
    EXPECT_EQ(says["automation"], "101") << output;
    EXPECT_NE(read_text(dir / "automation.out")
                  .find("Velmora Studio is already running on the data folder " + data.string() + " (process "),
              std::string::npos)
        << read_text(dir / "automation.out");
    EXPECT_EQ(says["first"], "running") << output;
    EXPECT_EQ(says["again"], "running") << read_text(dir / "again.out") << output;
    EXPECT_EQ(says["first-ended"], "yes") << output;
}

// Without a session bus, a second start on the same data folder is refused with a message and
// writes nothing there; the first goes on.
TEST(WindowUnderXvfb, WithoutASessionBusASecondStartOnTheSameDataFolderIsRefused) {
    TempDir dir;
    make_dirs(dir);
    const auto data = dir / "data" / "com.velmora.app";
    std::ofstream(dir / "run.sh") << exports(dir, (dir / "data").string())
                                  << "export DBUS_SESSION_BUS_ADDRESS='unix:path=" << (dir / "no-bus").string() << "'\n"
                                  << WAIT_FOR_WINDOW << "'" << VELMORA_BINARY << "' >'" << (dir / "first.out").string()
                                  << "' 2>&1 & first=$!\nwait_window 0\necho SAY pid $first\n"
                                  << "timeout 60 strace -f -qq -o '" << (dir / "second.trace").string()
                                  << "' -e trace=" << TRACED_CALLS << " '" << VELMORA_BINARY << "' >'"
                                  << (dir / "second.out").string() << "' 2>&1\necho SAY second $?\n"
                                  << "echo SAY windows $(xdotool search --onlyvisible --name '^Velmora$' | wc -l)\n"
                                  << "if kill -0 $first; then echo SAY first running; fi\nkill $first; wait $first\n";
    std::string cmd = "xvfb-run -a -s '-screen 0 1440x900x24' sh '" + (dir / "run.sh").string() + "' >'" +
                      (dir / "out").string() + "' 2>&1";
    std::system(cmd.c_str());
    std::string output = read_text(dir / "out");
    auto says = said(output);
    EXPECT_EQ(says["second"], "101") << output;
    EXPECT_EQ(read_text(dir / "second.out"), "Velmora Studio is already running on the data folder " + data.string() +
                                                 " (process " + says["pid"] +
                                                 "); only one instance can use it at a time\n")
        << output;
    EXPECT_EQ(writes_under(dir / "second.trace", data), std::vector<std::string>{});
    EXPECT_EQ(says["windows"], "1") << output;
    EXPECT_EQ(says["first"], "running") << output;
}
