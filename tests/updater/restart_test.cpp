// A whole update of a real executable: it installs the new folder over its own and restarts on
// the new copy, which then reports the new version.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

using namespace update_fixture;
using testing_support::HttpsServer;
using testing_support::TempDir;

namespace {

// The stub built as that version, in a folder marked with it.
void make_stub_folder(const fs::path& folder, const std::string& version, const char* stub) {
    fs::create_directories(folder);
    fs::copy_file(stub, folder / "stub");
    write_text(folder / "velmora-app.json", json{{"identifier", "com.velmora.app"}, {"version", version}}.dump());
}

}  // namespace

TEST(UpdateRestart, TheRestartedCopyRunsTheNewVersion) {
    TempDir dir;
    HttpsServer server(dir / "server");
    Signer signer(dir / "keys");
    make_stub_folder(dir / "apps" / "app", "0.1.0", VELMORA_UPDATE_STUB_OLD);
    make_stub_folder(dir / "new", "0.2.0", VELMORA_UPDATE_STUB_NEW);
    pack(dir / "new", server.root() / "app.tar.gz");
    write_text(server.root() / "desktop" / "latest.json",
               manifest("0.2.0", server.url("/app.tar.gz"), signer.sign(server.root() / "app.tar.gz", "version:0.2.0"))
                   .dump());

    std::string cmd = q(dir / "apps" / "app" / "stub") + " " + q(server.url("/desktop/latest.json")) + " " +
                      q(signer.pubkey()) + " " + q(server.ca_file()) + " " + q(dir / "cache") + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string output;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    int status = pclose(p);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    // The new copy runs: the restart did not go back to the old executable, now deleted.
    EXPECT_EQ(output, "stub 0.1.0 in folder 0.1.0\ninstalled 0.2.0\nstub 0.2.0 in folder 0.2.0\nup to date\n");
    EXPECT_EQ(read_text(dir / "apps" / "app" / "stub"), read_text(dir / "new" / "stub"));
    EXPECT_EQ(json::parse(read_text(dir / "apps" / "app" / "velmora-app.json"))["version"], "0.2.0");
}
