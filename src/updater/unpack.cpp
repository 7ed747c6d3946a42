/*
 * Streams a gzip-compressed tar from a descriptor to a folder through two libarchive handles, one
 * reading and one writing to disk. Each entry passes the checks on path, type, duplicates and size
 * before its header is written, and its data is counted again as it arrives. Any failure returns
 * at once and leaves what was already written in the folder, so the caller must discard it. After
 * the last entry the writer is closed and the whole tree is flushed.
 */
#include "updater/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "util/os_error.hpp"
#include "util/unique_fd.hpp"

namespace updater {

namespace fs = std::filesystem;

namespace {

// These deleters let every early return in unpack_tar_gz release both handles.
struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

// Empty parts are kept for the callers to judge: "a//b/" gives "a", "", "b", "", and an empty path
// gives one empty part.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string unsafe(const std::string& name) { return "the update archive holds an unsafe entry: " + name; }

std::string archive_error(archive* a, const std::string& what) {
    const char* e = archive_error_string(a);
    std::string text = "the update archive cannot be " + what + ": " + (e ? e : "unknown error");
    // The system's cause (a full disk, say) when the library's text does not give it.
    int errnum = archive_errno(a);
    // Only positive numbers are system errors; libarchive also uses a negative code for failures
    // of its own.
    if (errnum > 0 && text.find(std::strerror(errnum)) == std::string::npos) text += ": " + util::os_error(errnum);
    return text;
}

// Flushes every file and folder of the tree to the disk.
std::expected<void, std::string> sync_tree(const fs::path& root) {
    std::error_code ec;
    // The root is listed explicitly because the iterator yields only what lies below it.
    std::vector<fs::path> paths{root};
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // symlink_status does not follow links, so a link is neither opened nor flushed through to
        // its target; the fsync of its folder covers the link's own name.
        auto type = it->symlink_status(ec).type();
        if (type == fs::file_type::regular || type == fs::file_type::directory) paths.push_back(it->path());
    }
    // An iterator error ends the loop quietly, so it has to be reported here, or a partly listed
    // tree would count as flushed.
    if (ec) return std::unexpected("the unpacked update cannot be listed: " + util::os_error(ec));
    for (const auto& p : paths) {
        util::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd || ::fsync(fd.get()) != 0)
            return std::unexpected("the unpacked update cannot be flushed to the disk: " + util::os_error(errno));
    }
    return {};
}

}  // namespace

// Rebuilds the path from its real names, so different spellings of one path come out equal:
// "./a//b/" gives "a/b". Any ".." is refused, even in "a/../b", which would not leave the folder.
std::expected<std::string, std::string> entry_path(const std::string& name) {
    if (name.empty() || name[0] == '/') return std::unexpected(unsafe(name));
    std::string out;
    for (const auto& part : components(name)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::unexpected(unsafe(name));
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// The entry must already be in the form entry_path returns, since every component counts towards
// the depth. For "a/b/link" the depth is 2, so "../../c" is accepted and "../../../c" is refused
// when the depth would fall to -1.
bool link_stays_inside(const std::string& entry, const std::string& target) {
    if (target.empty() || target[0] == '/') return false;
    auto parts = components(entry);
    long depth = static_cast<long>(parts.size()) - 1;  // the link's own folder
    // ".." only before the first name: after a name it would climb from wherever that name
    // leads, which may itself be a link.
    bool named = false;
    for (const auto& part : components(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (named || --depth < 0) return false;
        } else {
            named = true;
        }
    }
    return true;
}

std::expected<void, std::string> unpack_tar_gz(int fd, const fs::path& folder, const UnpackLimits& limits) {
    // libarchive reads from the descriptor's current position, so it is moved back to the start
    // first.
    if (::lseek(fd, 0, SEEK_SET) != 0) return std::unexpected("the download cannot be read: " + util::os_error(errno));
    std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
    if (!in || !out) return std::unexpected(std::string("the update archive cannot be read: out of memory"));
    // Only gzip and tar are enabled; any other archive format is refused as unreadable.
    archive_read_support_filter_gzip(in.get());
    archive_read_support_format_tar(in.get());
    // The writer enforces the link, ".." and no-overwrite rules itself as well, against what is
    // really on the disk, in addition to the checks on names below.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_fd(in.get(), fd, 1 << 16) != ARCHIVE_OK)
        return std::unexpected(archive_error(in.get(), "read"));

    std::uint64_t total = 0;
    std::size_t entries = 0;
    std::set<std::string> seen;
    for (;;) {
        archive_entry* entry = nullptr;
        int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF) break;
        // Warnings count as failures too, so a partly understood header is never unpacked.
        if (rc != ARCHIVE_OK) return std::unexpected(archive_error(in.get(), "read"));
        if (++entries > limits.max_entries)
            return std::unexpected(std::string("the update archive holds too many entries"));
        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name ? raw_name : "";
        auto rel = entry_path(name);
        if (!rel) return std::unexpected(rel.error());
        mode_t type = archive_entry_filetype(entry);
        // Tested apart from the type, because a hard link entry can carry the type of a regular
        // file.
        if (archive_entry_hardlink(entry)) return std::unexpected(unsafe(name));
        if (type == AE_IFLNK) {
            const char* target = archive_entry_symlink(entry);
            if (!target || !link_stays_inside(*rel, target)) return std::unexpected(unsafe(name));
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            return std::unexpected(unsafe(name));
        }
        // Names such as "." or "./" reduce to nothing. Only a folder may have such a name, and it
        // needs no writing.
        if (rel->empty()) {
            if (type != AE_IFDIR) return std::unexpected(unsafe(name));
            continue;  // the folder itself
        }
        // A later entry would replace or merge with the earlier one, or fail half-way.
        if (!seen.insert(*rel).second)
            return std::unexpected("the update archive holds a second entry for the same path: " + name);
        if (type == AE_IFREG) {
            std::uint64_t size =
                archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
            // The first test keeps the sum from wrapping around when the declared size is huge.
            // With a limit of 100 and 70 bytes written, a file of 40 is refused before it is
            // created.
            if (size > limits.max_bytes || total + size > limits.max_bytes)
                return std::unexpected(std::string("the update archive unpacks to more than its limit"));
        }
        // The writer gets the rebuilt path under the folder, never the name as the archive spells
        // it.
        archive_entry_set_pathname(entry, (folder / *rel).c_str());
        // Folders stay open to their owner, so that their content can be written, listed,
        // flushed and later removed whatever mode the archive gives them.
        mode_t perm = archive_entry_perm(entry) & 0777;
        // A folder stored as 0555 becomes 0755; files keep their permission bits as given.
        archive_entry_set_perm(entry, type == AE_IFDIR ? perm | S_IRWXU : perm);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return std::unexpected(archive_error(out.get(), "unpacked"));
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                int r = archive_read_data_block(in.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r != ARCHIVE_OK) return std::unexpected(archive_error(in.get(), "read"));
                // The declared size may be unset and was then taken as 0, so the bytes delivered
                // are what the running total counts.
                total += size;
                if (total > limits.max_bytes)
                    return std::unexpected(std::string("the update archive unpacks to more than its limit"));
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return std::unexpected(archive_error(out.get(), "unpacked"));
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return std::unexpected(archive_error(out.get(), "unpacked"));
    }
    // Closing applies folder attributes that the writer has put off, so it must come before the
    // flush. It is called explicitly because the deleter would drop its error.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return std::unexpected(archive_error(out.get(), "unpacked"));
    return sync_tree(folder);
}

}  // namespace updater
