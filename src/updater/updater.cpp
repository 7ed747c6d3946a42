/*
 * Carries one update through check, download and install, which share the pending_ slot under the
 * step_ lock. A check that finds a newer version fills the slot and gives it a fresh id; download
 * adds a verified archive to it, and install verifies that archive again, hands it over and
 * empties the slot. The later steps must present the id, so a request for a replaced offer fails
 * instead of acting on a different one.
 */
#include "updater/updater.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "updater/minisign.hpp"
#include "util/os_error.hpp"

namespace updater {

namespace fs = std::filesystem;

net::HttpsOptions UpdaterSettings::manifest_options() {
    net::HttpsOptions o;
    o.connect_timeout = std::chrono::seconds(30);
    o.total_timeout = std::chrono::seconds(30);
    o.max_bytes = 1 << 20;
    return o;
}

net::HttpsOptions UpdaterSettings::archive_options() {
    net::HttpsOptions o;
    o.connect_timeout = std::chrono::seconds(30);
    o.total_timeout = std::chrono::milliseconds(0);
    o.low_speed_bytes = 1024;
    o.low_speed_time = std::chrono::seconds(60);
    o.max_bytes = 1ull << 30;
    return o;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

namespace {

constexpr const char* BUSY = "another update step is running";

std::unexpected<std::string> busy() { return std::unexpected(std::string(BUSY)); }

// A private temporary file in the folder, already unlinked: it goes with the descriptor.
std::expected<util::UniqueFd, std::string> private_temp_file(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // mkostemp writes the chosen name into this buffer, and unlink then needs that filled-in name.
    std::string pattern = (folder / "update-XXXXXX").string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected("the download cannot be stored in " + folder.string() + ": " + util::os_error(errno));
    ::unlink(pattern.c_str());
    return util::UniqueFd(fd);
}

}  // namespace

std::expected<std::optional<UpdateInfo>, std::string> Updater::check() {
    // The lock is only tried: a call made while another step runs gets the busy error at once
    // instead of waiting, perhaps for a whole download.
    std::unique_lock lock(step_, std::try_to_lock);
    if (!lock) return busy();
    if (settings_.endpoints.empty() || settings_.pubkey.empty()) return std::nullopt;
    auto current = parse_semver(settings_.current_version);
    if (!current) return std::unexpected("the running version is not valid: " + settings_.current_version);

    // Holds the error of the last endpoint that failed; it is returned only when none gave a
    // usable manifest.
    std::string failure;
    for (const auto& endpoint : settings_.endpoints) {
        auto text = net::get_text(endpoint, settings_.manifest_http);
        if (!text) {
            failure = text.error();
            continue;
        }
        auto release = parse_manifest(*text);
        if (!release) {
            failure = release.error() + " (" + net::url_for_messages(endpoint) + ")";
            continue;
        }
        // The first usable manifest decides. If it offers the running version or an older one, the
        // later endpoints are not asked.
        if (compare(release->version, *current) <= 0) return std::nullopt;
        Pending p;
        p.id = next_id_++;
        p.release = std::move(*release);
        // Built before the move below, which empties the strings of p.
        UpdateInfo info{p.id, settings_.current_version, p.release.version.text, p.release.pub_date, p.release.notes};
        // Replacing the slot also closes any archive downloaded for the earlier offer, and its id
        // no longer matches.
        pending_ = std::move(p);
        return info;
    }
    return std::unexpected(failure);
}

// The pointer leads into pending_, so it is valid only while the caller holds step_ and has not
// reset or replaced the slot.
std::expected<Updater::Pending*, std::string> Updater::pending(std::uint64_t id) {
    if (!pending_ || pending_->id != id) return std::unexpected("no update " + std::to_string(id) + " is pending");
    return &*pending_;
}

std::expected<void, std::string> Updater::verify(const Pending& p) const {
    auto key = minisign::parse_public_key(settings_.pubkey);
    if (!key) return std::unexpected(key.error());
    auto sig = minisign::parse_signature(p.release.signature);
    if (!sig) return std::unexpected(sig.error());
    if (auto ok = minisign::verify_file(*key, *sig, p.archive.get()); !ok) return ok;
    // Tested after verify_file, since only then is the comment known to be signed. This refuses an
    // older, validly signed archive offered under a newer version number.
    if (!names_version(sig->trusted_comment, p.release.version.text))
        return std::unexpected("the update's signature is not for version " + p.release.version.text);
    return {};
}

std::expected<void, std::string> Updater::download(std::uint64_t id) {
    std::unique_lock lock(step_, std::try_to_lock);
    if (!lock) return busy();
    auto p = pending(id);
    if (!p) return std::unexpected(p.error());
    (*p)->archive.reset();
    // The previous archive is dropped before this point, so a failed repeat leaves nothing behind
    // that install could take.
    auto file = private_temp_file(settings_.download_dir);
    if (!file) return std::unexpected(file.error());
    auto got = net::get_to_fd((*p)->release.url, file->get(), settings_.archive_http);
    if (!got) return std::unexpected(got.error());
    (*p)->archive = std::move(*file);
    // verify reads the archive from the slot, so the file is stored there first and removed again
    // if it fails.
    if (auto ok = verify(**p); !ok) {
        (*p)->archive.reset();
        return ok;
    }
    return {};
}

std::expected<void, std::string> Updater::install(std::uint64_t id) {
    std::unique_lock lock(step_, std::try_to_lock);
    if (!lock) return busy();
    auto p = pending(id);
    if (!p) return std::unexpected(p.error());
    if (!(*p)->archive) return std::unexpected(std::string("the update has not been downloaded"));
    // Checked again right before anything is unpacked, over the very bytes that will be.
    if (auto ok = verify(**p); !ok) return ok;
    auto installed = install_archive((*p)->archive.get(), settings_.app, (*p)->release.version.text, settings_.rename,
                                     settings_.unpack);
    // On failure the slot keeps its archive, so install can be called again with the same id
    // without a new download.
    if (!installed) return installed;
    // Closes the descriptor, and with it the unlinked file disappears. A second install with this
    // id then reports that no such update is pending.
    pending_.reset();
    return {};
}

}  // namespace updater
