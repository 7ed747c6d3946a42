#pragma once
// The application updater: checks the update manifest, downloads the offered archive into a
// private temporary file, verifies its signature against the configured key and installs it
// over the application folder. One step runs at a time; the steps block (run them off the main
// thread).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/https.hpp"
#include "updater/install.hpp"
#include "updater/manifest.hpp"
#include "util/unique_fd.hpp"

namespace updater {

struct UpdaterSettings {
    std::vector<std::string> endpoints;  // manifest addresses, https; none: no update is ever offered
    std::string pubkey;                  // Base64 of the minisign public-key file; empty: likewise
    std::string current_version;         // the running version
    AppFolder app;                       // the installed folder of the running copy
    std::filesystem::path download_dir;  // where the archive is kept while it waits
    net::HttpsOptions manifest_http = manifest_options();
    net::HttpsOptions archive_http = archive_options();
    RenameFn rename = system_rename;
    UnpackLimits unpack;

    static net::HttpsOptions manifest_options();  // 30 s, 1 MiB
    static net::HttpsOptions archive_options();   // stalls of a minute fail, 1 GiB
};

struct UpdateInfo {
    std::uint64_t id = 0;  // names the update in download and install
    std::string current_version;
    std::string version;
    std::string date;
    std::string body;  // the release notes
};

class Updater {
public:
    explicit Updater(UpdaterSettings settings);

    // Asks the endpoints in turn; nothing when no newer version is offered or nothing is set.
    std::expected<std::optional<UpdateInfo>, std::string> check();
    // Downloads the update's archive and verifies it; the bytes stay here for install.
    std::expected<void, std::string> download(std::uint64_t id);
    // Verifies the downloaded archive again and installs it.
    std::expected<void, std::string> install(std::uint64_t id);

    const UpdaterSettings& settings() const { return settings_; }

private:
    struct Pending {
        std::uint64_t id = 0;
        Release release;
        util::UniqueFd archive;  // unlinked temporary file, once downloaded
    };

    std::expected<void, std::string> verify(const Pending& p) const;
    std::expected<Pending*, std::string> pending(std::uint64_t id);

    UpdaterSettings settings_;
    std::mutex step_;  // held by the running step
    std::optional<Pending> pending_;
    std::uint64_t next_id_ = 1;
};

}  // namespace updater
