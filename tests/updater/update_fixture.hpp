#pragma once
// Fixtures of update tests: minisign key pairs made at test time, application folders, their
// archives, and snapshots that show whether a folder changed at all.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "app/json.hpp"
#include "support/file_text.hpp"
#include "util/base64.hpp"

namespace update_fixture {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::write_text;

inline std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

inline void run(const std::string& cmd) {
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// A minisign key pair in its own folder.
class Signer {
public:
    explicit Signer(fs::path dir) : dir_(std::move(dir)) {
        fs::create_directories(dir_);
        run("minisign -G -W -f -p " + q(dir_ / "key.pub") + " -s " + q(dir_ / "key.sec"));
    }
    // The configuration's form: Base64 of the whole public-key file.
    std::string pubkey() const { return util::base64_encode(read_text(dir_ / "key.pub")); }
    // The manifest's form: Base64 of the whole signature file.
    std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
        fs::path sig = dir_ / (file.filename().string() + ".minisig");
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + q(dir_ / "key.sec") + " -m " + q(file) +
            " -x " + q(sig) + " -t " + q(trusted_comment));
        return util::base64_encode(read_text(sig));
    }

private:
    fs::path dir_;
};

// An application folder of that version: its mark, an executable and a resource.
inline void make_app_folder(const fs::path& folder, const std::string& version) {
    write_text(folder / "velmora-app.json", json{{"identifier", "com.velmora.app"}, {"version", version}}.dump());
    write_text(folder / "velmora", "#!/bin/sh\necho " + version + "\n");
    fs::permissions(folder / "velmora", fs::perms(0755));
    write_text(folder / "resources" / "model" / "model.bin", "weights of " + version);
    fs::create_symlink("model.bin", folder / "resources" / "model" / "current.bin");
}

// The folder's content as a .tar.gz, entries relative to the folder.
inline void pack(const fs::path& folder, const fs::path& archive) {
    run("tar -C " + q(folder) + " -czf " + q(archive) + " .");
}

// An archive of exactly these entries (see make_tar.py).
inline void make_tar(const fs::path& archive, const json& entries) {
    run("/usr/bin/python3 " + q(fs::path(VELMORA_SOURCE_DIR) / "tests/updater/make_tar.py") + " " + q(archive) + " " +
        q(entries.dump()));
}

// Every entry under the folder: type, permission bits and content or link target.
inline std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string what = std::to_string(st.st_mode) + " ";
        if (S_ISREG(st.st_mode)) what += read_text(e.path());
        if (S_ISLNK(st.st_mode)) what += fs::read_symlink(e.path()).string();
        out[fs::relative(e.path(), folder).string()] = what;
    }
    return out;
}

// The manifest offering that version's archive.
inline json manifest(const std::string& version, const std::string& url, const std::string& signature) {
    return {{"version", version},
            {"notes", "Novità"},
            {"pub_date", "2026-01-01T00:00:00Z"},
            {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

}  // namespace update_fixture
