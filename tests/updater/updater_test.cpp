// The updater against a loopback HTTPS server with a certificate authority and minisign keys
// made at test time. Whatever goes wrong, the installed folder stays byte-identical.
#include "updater/updater.hpp"

#include <gtest/gtest.h>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

using namespace update_fixture;
using testing_support::HttpsServer;
using testing_support::TempDir;

namespace {

// Gives each test a fresh world: an installed 0.1.0 folder, a packed 0.2.0 folder, and a manifest
// on the server offering it with a matching signature. A test then spoils one part (the manifest,
// a server route or the settings), runs the update and compares the installed folder with the
// snapshot taken at the start.
class UpdaterTest : public ::testing::Test {
protected:
    // The manifest written here is a valid offer, so a test that changes nothing gets a successful
    // update. A test that wants a failure has to replace the offer, add a route or edit the
    // settings before calling check.
    UpdaterTest() : server(dir / "server"), signer(dir / "keys") {
        make_app_folder(installed, "0.1.0");
        // The baseline must be taken once the installed folder is complete and before any updater
        // runs. Tests that change the folder themselves have to take it again.
        before = snapshot(installed);
        make_app_folder(dir / "new", "0.2.0");
        pack(dir / "new", archive);
        // The version stands twice, in the manifest and in the signature's trusted comment. The
        // updater compares the two, so an offer meant to succeed must use the same number in both.
        offer("0.2.0", signer.sign(archive, "version:0.2.0"));
    }

    // The manifest offers the archive under that version with that signature.
    void offer(const std::string& version, const std::string& signature, const std::string& file = "velmora.tar.gz") {
        // Each call replaces the manifest, so the last offer counts. The query token is there to
        // be searched for: an error text that quoted the full download address would contain
        // "secret".
        write_text(server.root() / "desktop" / "latest.json",
                   manifest(version, server.url("/" + file + "?token=secret"), signature).dump());
    }

    // Builds a new value on each call, so a test can edit its copy without touching another
    // updater's settings.
    updater::UpdaterSettings settings() const {
        updater::UpdaterSettings s;
        s.endpoints = {server.url("/desktop/latest.json")};
        s.pubkey = signer.pubkey();
        s.current_version = "0.1.0";
        s.app = {installed, "velmora", "com.velmora.app"};
        s.download_dir = dir / "cache" / "updates";
        // Manifest and archive requests have separate options, and both need the test authority's
        // certificate, or the TLS handshake with the loopback server fails.
        for (auto* o : {&s.manifest_http, &s.archive_http}) {
            o->ca_file = server.ca_file().string();
            o->connect_timeout = std::chrono::seconds(10);
        }
        // Kept short because the time-out case waits for this limit to run out; the delay set on
        // that route has to be longer.
        s.manifest_http.total_timeout = std::chrono::seconds(2);
        s.archive_http.total_timeout = std::chrono::seconds(20);
        return s;
    }

    // check, download and install in turn; the first error, or "" when all went through.
    std::string update(updater::Updater& u) {
        // The prefix names the step that failed. The tables match on it, so a case also proves
        // that the earlier steps passed: an "install: " error means check and download succeeded.
        auto found = u.check();
        if (!found) return "check: " + found.error();
        // There are two layers: the outer one is empty on an error, the inner one when the check
        // worked but found nothing newer.
        if (!*found) return "no update";
        auto got = u.download((*found)->id);
        if (!got) return "download: " + got.error();
        auto installed_now = u.install((*found)->id);
        if (!installed_now) return "install: " + installed_now.error();
        return "";
    }

    // Nothing but the installed folder is left beside it.
    void expect_nothing_beside() const {
        // Looks at the parent folder because a swap works with siblings, such as a folder moved
        // aside under a name ending in ".old". A leftover from a failed or finished swap would
        // show up here.
        for (auto& e : fs::directory_iterator(installed.parent_path()))
            EXPECT_EQ(e.path().filename(), "velmora") << e.path();
    }

    // Members are initialised in this order, whatever the constructor's list says. The server, the
    // signer and the paths are built from dir, and archive from server, so dir must come first and
    // server before archive. Destruction runs backwards, so the folder outlives the server using
    // it.
    TempDir dir;
    HttpsServer server;
    Signer signer;
    // The apps folder holds nothing else, which is what lets expect_nothing_beside treat any other
    // name as a leftover.
    fs::path installed = dir / "apps" / "velmora";
    fs::path archive = server.root() / "velmora.tar.gz";
    std::map<std::string, std::string> before;
};

}  // namespace

// Walks through the three steps by hand to see what each returns and leaves on disk, where the
// other tests mostly use the update helper.
TEST_F(UpdaterTest, InstallsASignedNewerVersion) {
    updater::Updater u(settings());
    auto found = u.check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(*found);
    EXPECT_EQ((*found)->version, "0.2.0");
    EXPECT_EQ((*found)->current_version, "0.1.0");
    EXPECT_EQ((*found)->body, "Novità");
    EXPECT_EQ((*found)->date, "2026-01-01T00:00:00Z");
    // Installing too early is refused but does not use up the pending update: the download below
    // succeeds with the same id.
    EXPECT_EQ(u.install((*found)->id).error(), "the update has not been downloaded");
    auto got = u.download((*found)->id);
    ASSERT_TRUE(got) << got.error();
    // The archive waits in an unlinked file: nothing is left under the download folder.
    EXPECT_TRUE(fs::is_empty(dir / "cache" / "updates"));
    auto done = u.install((*found)->id);
    ASSERT_TRUE(done) << done.error();
    // Compares with the folder the archive was packed from, so a missing, extra or changed file
    // fails the test.
    EXPECT_EQ(snapshot(installed), snapshot(dir / "new"));
    expect_nothing_beside();
    // A successful install consumes the pending update, so the same id cannot be installed twice.
    EXPECT_EQ(u.install((*found)->id).error(), "no update 1 is pending");
}

TEST_F(UpdaterTest, ABadOrUnboundArchiveLeavesTheInstalledFolderAsItWas) {
    // Signs the archive for the sake of the signature file left in the key folder, and returns
    // that file's plain text so that it can be edited. The manifest carries the text in base64,
    // hence the encoding in the edited case.
    auto sig_text = [&](const std::string& comment) {
        signer.sign(archive, comment);
        return read_text(dir / "keys" / "velmora.tar.gz.minisig");
    };
    Signer other(dir / "other");
    make_app_folder(dir / "old", "0.0.9");
    pack(dir / "old", server.root() / "old.tar.gz");
    // Works on a copy, since the other cases need the good archive unchanged.
    fs::copy_file(archive, server.root() / "flipped.tar.gz");
    {
        std::string bytes = read_text(server.root() / "flipped.tar.gz");
        // Flips the lowest bit of the middle byte. The size stays the same, so only a check of the
        // content can notice.
        bytes[bytes.size() / 2] ^= 1;
        write_text(server.root() / "flipped.tar.gz", bytes);
    }
    std::string edited = sig_text("version:0.2.0");
    // The count 30 is the length of the searched text: 17 characters for "trusted comment: " and
    // 13 for "version:0.2.0". Everything else in the signature file, including the signatures
    // themselves, stays as signed.
    edited.replace(edited.find("trusted comment: version:0.2.0"), 30, "trusted comment: version:0.2.1");

    // A null error accepts any failure of the download step, for a case whose exact wording is not
    // fixed. The others give the start of the expected text.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* error;
    } cases[] = {
        {"one archive byte flipped", [&] { offer("0.2.0", signer.sign(archive, "version:0.2.0"), "flipped.tar.gz"); },
         "download: the update's signature does not match its content"},
        {"signed by another key", [&] { offer("0.2.0", other.sign(archive, "version:0.2.0")); },
         "download: the update is signed with another key than the configured one"},
        {"trusted comment edited", [&] { offer("0.2.0", util::base64_encode(edited)); },
         "download: the update signature's trusted comment has been altered"},
        {"older signed archive under a higher number",
         [&] { offer("0.2.0", signer.sign(server.root() / "old.tar.gz", "version:0.0.9"), "old.tar.gz"); },
         "download: the update's signature is not for version 0.2.0"},
        {"signature without a version",
         [&] { offer("0.2.0", signer.sign(archive, "timestamp:1\tfile:velmora.tar.gz")); },
         "download: the update's signature is not for version 0.2.0"},
        {"archive of another version, rightly signed",
         [&] { offer("0.2.0", signer.sign(server.root() / "old.tar.gz", "version:0.2.0"), "old.tar.gz"); },
         "install: the update archive is not a Velmora application folder of version 0.2.0"},
        {"download cut short",
         [&] {
             offer("0.2.0", signer.sign(archive, "version:0.2.0"));
             // The route is keyed by the path together with its query, just as the updater
             // requests it.
             server.set_routes({{"/velmora.tar.gz?token=secret", {{"truncate", 100}}}});
         },
         nullptr},
        {"archive missing", [&] { offer("0.2.0", signer.sign(archive, "version:0.2.0"), "missing.tar.gz"); },
         "download: HTTP 404 from https://127.0.0.1"},
    };
    for (const auto& c : cases) {
        // Routes stay on the server until replaced, so each case starts from none. This has to
        // come before arrange, which may set its own.
        server.set_routes(json::object());
        c.arrange();
        updater::Updater u(settings());
        std::string error = update(u);
        EXPECT_TRUE(error.starts_with(c.error ? c.error : "download: ")) << c.what << ": " << error;
        EXPECT_EQ(error.find("secret"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(snapshot(installed), before) << c.what;
        expect_nothing_beside();
    }
}

// Replaces the rename call through the settings to reach failures a real file system seldom gives.
// The replacement returns 0 or an errno value, and non-zero flags ask for an exchange of the two
// folders.
TEST_F(UpdaterTest, AFailingSwapLeavesTheInstalledFolderAsItWas) {
    struct Case {
        const char* what;
        std::function<int(const fs::path&, const fs::path&, unsigned)> rename;
        const char* error;
    } cases[] = {
        {"exchange fails", [](const fs::path&, const fs::path&, unsigned) { return EIO; },
         "install: the new version cannot replace the installed folder: "},
        {"no exchange, moving aside fails",
         [](const fs::path&, const fs::path&, unsigned flags) { return flags ? EINVAL : EACCES; },
         "install: the installed folder cannot be moved aside: "},
        {"no exchange, the new folder cannot take its place",
         [this](const fs::path& from, const fs::path& to, unsigned flags) {
             // EINVAL means that exchanging is not supported and sends the updater to the two-step
             // swap. EIO in the first case is a real failure and ends the install without that
             // second attempt.
             if (flags) return EINVAL;
             if (to == installed && !from.string().ends_with(".old")) return EXDEV;  // the new folder's move
             return updater::system_rename(from, to, 0);                             // moving aside and back
         },
         "install: the new version cannot take the installed folder's place: "},
    };
    for (const auto& c : cases) {
        auto s = settings();
        s.rename = c.rename;
        updater::Updater u(s);
        std::string error = update(u);
        EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
        EXPECT_EQ(snapshot(installed), before) << c.what;
        expect_nothing_beside();
    }
    // Without an exchanging rename the two-step swap installs as well.
    auto s = settings();
    // Refuses only the exchange and lets plain renames through, so moving aside and moving in both
    // really happen.
    s.rename = [](const fs::path& from, const fs::path& to, unsigned flags) {
        return flags ? EINVAL : updater::system_rename(from, to, 0);
    };
    updater::Updater u(s);
    EXPECT_EQ(update(u), "");
    EXPECT_EQ(snapshot(installed), snapshot(dir / "new"));
    expect_nothing_beside();
}

// The three refused versions are the same one, a lower one, and a pre-release of the installed
// one, which ranks below its release.
TEST_F(UpdaterTest, OffersOnlyNewerVersions) {
    for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.1"}) {
        offer(version, signer.sign(archive, std::string("version:") + version));
        updater::Updater u(settings());
        EXPECT_EQ(update(u), "no update") << version;
    }
    // A pre-release of a higher version does count as newer: 0.1.1-rc.1 ranks above 0.1.0.
    offer("0.1.1-rc.1", signer.sign(archive, "version:0.1.1-rc.1"));
    updater::Updater u(settings());
    auto found = u.check();
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((*found)->version, "0.1.1-rc.1");
    EXPECT_EQ(snapshot(installed), before);
}

TEST_F(UpdaterTest, CheckFailuresAreReportedAndChangeNothing) {
    // A case either changes what the server answers or edits the settings; an empty edit is
    // skipped. The oversized manifest is 2 << 20, or 2,097,152, spaces.
    struct Case {
        const char* what;
        json routes;
        std::function<void(updater::UpdaterSettings&)> edit;
        const char* error;
    } cases[] = {
        {"server error",
         {{"/desktop/latest.json", {{"status", 500}}}},
         nullptr,
         "check: HTTP 500 from https://127.0.0.1:"},
        {"not found",
         {{"/desktop/latest.json", {{"status", 404}}}},
         nullptr,
         "check: HTTP 404 from https://127.0.0.1:"},
        {"time-out", {{"/desktop/latest.json", {{"delay", 4}}}}, nullptr, "check: https://127.0.0.1:"},
        {"not json",
         {{"/desktop/latest.json", {{"body", "<html>"}}}},
         nullptr,
         "check: the update manifest is not a JSON object"},
        {"manifest too large",
         {{"/desktop/latest.json", {{"body", std::string(2 << 20, ' ')}}}},
         nullptr,
         "check: the response from https://127.0.0.1:"},
        {"plain http archive",
         {{"/desktop/latest.json", {{"body", manifest("0.2.0", "http://127.0.0.1/velmora.tar.gz", "c2ln").dump()}}}},
         nullptr,
         "check: the update's address must use https: http://127.0.0.1/velmora.tar.gz"},
        {"plain http endpoint", json::object(),
         [this](updater::UpdaterSettings& s) { s.endpoints = {"http" + server.url("/desktop/latest.json").substr(5)}; },
         "check: http://127.0.0.1:"},
        {"the system's trust store does not know the test authority", json::object(),
         [](updater::UpdaterSettings& s) { s.manifest_http.ca_file.clear(); }, "check: https://127.0.0.1:"},
    };
    for (const auto& c : cases) {
        server.set_routes(c.routes);
        auto s = settings();
        if (c.edit) c.edit(s);
        updater::Updater u(s);
        std::string error = update(u);
        EXPECT_TRUE(error.starts_with(c.error)) << c.what << ": " << error;
        EXPECT_EQ(snapshot(installed), before) << c.what;
    }
    // A later check may still find the update.
    server.set_routes(json::object());
    // The same valid manifest is still on disk under the routes, so removing them is enough for a
    // new updater to succeed.
    updater::Updater u(settings());
    EXPECT_EQ(update(u), "");
}

// The first round has no endpoint, the second no public key. Both count as a successful check
// without an update, not as an error.
TEST_F(UpdaterTest, NoEndpointOrNoKeyMakesNoRequest) {
    for (int i = 0; i < 2; i++) {
        auto s = settings();
        if (i == 0) s.endpoints.clear();
        else s.pubkey.clear();
        updater::Updater u(s);
        auto found = u.check();
        ASSERT_TRUE(found);
        EXPECT_FALSE(*found);
    }
    // Covers both rounds, since the server keeps its list of requests across them.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdaterTest, ACopyNotInstalledFromAnArchiveRefusesToInstall) {
    fs::remove(installed / "velmora-app.json");
    // Removing the file changed the folder, so the baseline has to be taken again or the
    // comparison below would fail.
    before = snapshot(installed);
    updater::Updater u(settings());
    // Check and download still go through; the refusal comes at install.
    std::string error = update(u);
    EXPECT_EQ(error, "install: this copy of Velmora was not installed from an update archive (" + installed.string() +
                         "); install the new version by hand");
    EXPECT_EQ(snapshot(installed), before);
    expect_nothing_beside();
}

TEST_F(UpdaterTest, LaterEndpointsAreAskedWhenEarlierOnesFail) {
    auto s = settings();
    // Put in front so that the address without a file is asked first, and the update can succeed
    // only by going on to the second.
    s.endpoints.insert(s.endpoints.begin(), server.url("/nothing/here.json"));
    updater::Updater u(s);
    EXPECT_EQ(update(u), "");
}
