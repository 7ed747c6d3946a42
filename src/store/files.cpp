/*
 * Stores and reads four fixed-name files in a project's folder. A constant describes each file's
 * name and error prefixes, and the public functions pass it to the shared save and load helpers.
 * Pictures travel as Base64 but lie on disk as decoded bytes, while timing and logs are text that
 * is checked for UTF-8 on reading. Absence is a null result; a file that is present but cannot be
 * read is an error.
 */
#include "store/files.hpp"

#include "app/json.hpp"
#include "store/common.hpp"
#include "store/paths.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/utf8.hpp"

namespace store {
namespace {

constexpr const char* NOT_UTF8 = "stream did not contain valid UTF-8";

// decode_prefix is null for the text kinds, so save may be called with base64 set only for PREVIEW
// and THUMBNAIL.
struct FileKind {
    const char* name;
    const char* save_prefix;
    const char* read_prefix;
    const char* decode_prefix;  // for pictures sent as Base64
};

constexpr FileKind TIMING{"timing.json", "Failed to save timing", "Failed to read timing", nullptr};
constexpr FileKind PREVIEW{"preview.png", "Failed to save preview", "Failed to read preview",
                           "Failed to decode preview"};
constexpr FileKind THUMBNAIL{"thumb.jpg", "Failed to save thumbnail", "Failed to read thumbnail",
                             "Failed to decode thumbnail"};
constexpr FileKind LOGS{"logs.json", "Failed to save logs", "Failed to read logs", nullptr};

// Writes `content` as the kind's file, creating the project folder first.
std::expected<void, std::string> save(const app::AppPaths& paths, const std::string& project_id, const FileKind& kind,
                                      const std::string& content, bool base64) {
    // The folder is created before the content is decoded, so invalid Base64 returns an error
    // without writing a file, yet the folder may exist afterwards.
    auto dir = create_project_dir(paths, project_id);
    if (!dir) return std::unexpected(prefixed("Failed to create project dir", dir.error()));
    std::string bytes;
    if (base64) {
        auto decoded = util::base64_decode(content);
        if (!decoded) return std::unexpected(prefixed(kind.decode_prefix, decoded.error()));
        bytes = std::move(*decoded);
    }
    // Plain text is written straight from the caller's string; bytes is filled only when base64 is
    // set.
    auto written = util::write_file_replacing(*dir / kind.name, base64 ? bytes : content);
    if (!written) return std::unexpected(prefixed(kind.save_prefix, written.error()));
    return {};
}

// The kind's file content; null when its metadata cannot be read.
std::expected<std::optional<std::string>, std::string> load(const app::AppPaths& paths, const std::string& project_id,
                                                            const FileKind& kind, bool text) {
    auto dir = get_project_dir(paths, project_id);
    // Passed on without the kind's prefix, unlike the read errors below.
    if (!dir) return std::unexpected(dir.error());
    const auto path = *dir / kind.name;
    // Tested ahead of the read so that absence gives null. A read that fails after this point is
    // reported as an error.
    if (!util::has_metadata(path)) return std::optional<std::string>();
    auto content = util::read_file(path);
    if (!content) return std::unexpected(prefixed(kind.read_prefix, content.error()));
    // Only the text kinds are checked, because picture bytes need not form valid UTF-8.
    if (text && !util::is_valid_utf8(*content)) return std::unexpected(prefixed(kind.read_prefix, NOT_UTF8));
    return std::optional<std::string>(std::move(*content));
}

std::expected<std::optional<std::string>, std::string> load_base64(const app::AppPaths& paths,
                                                                   const std::string& project_id,
                                                                   const FileKind& kind) {
    auto bytes = load(paths, project_id, kind, false);
    // An error and a null both pass through unchanged. An empty file is neither: it is encoded to
    // an empty string.
    if (!bytes || !*bytes) return bytes;
    return std::optional<std::string>(util::base64_encode(**bytes));
}

}  // namespace

std::expected<void, std::string> save_timing(const app::AppPaths& paths, const std::string& project_id,
                                             double elapsed_secs) {
    json value = json::object();
    value["elapsedSeconds"] = elapsed_secs;  // a double, so 12 is written 12.0
    return save(paths, project_id, TIMING, app::dump_json(value), false);
}

// Text that is not JSON is an error carrying the parser's message, while valid JSON of another
// shape counts as no timing. So {"elapsedSeconds":12} gives 12.0, but {"elapsedSeconds":"12"} and
// [] both give null.
std::expected<std::optional<double>, std::string> get_timing(const app::AppPaths& paths,
                                                             const std::string& project_id) {
    auto text = load(paths, project_id, TIMING, true);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<double>();
    json value;
    // The parser throws on malformed text; catching it here turns the failure into the returned
    // error, so the caller needs no handler for it.
    try {
        value = json::parse(**text);
    } catch (const json::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!value.is_object()) return std::optional<double>();
    auto it = value.find("elapsedSeconds");
    if (it == value.end() || !it->is_number()) return std::optional<double>();
    return std::optional<double>(it->get<double>());
}

std::expected<void, std::string> save_preview(const app::AppPaths& paths, const std::string& project_id,
                                              const std::string& preview_b64) {
    return save(paths, project_id, PREVIEW, preview_b64, true);
}

std::expected<std::optional<std::string>, std::string> get_preview(const app::AppPaths& paths,
                                                                   const std::string& project_id) {
    return load_base64(paths, project_id, PREVIEW);
}

std::expected<void, std::string> save_thumbnail(const app::AppPaths& paths, const std::string& project_id,
                                                const std::string& thumbnail_b64) {
    return save(paths, project_id, THUMBNAIL, thumbnail_b64, true);
}

std::expected<std::optional<std::string>, std::string> get_thumbnail(const app::AppPaths& paths,
                                                                     const std::string& project_id) {
    return load_base64(paths, project_id, THUMBNAIL);
}

// The text is not parsed, so malformed JSON is stored as readily as valid JSON, and get_logs later
// checks its UTF-8 only.
std::expected<void, std::string> save_logs(const app::AppPaths& paths, const std::string& project_id,
                                           const std::string& logs_json) {
    return save(paths, project_id, LOGS, logs_json, false);
}

std::expected<std::optional<std::string>, std::string> get_logs(const app::AppPaths& paths,
                                                                const std::string& project_id) {
    return load(paths, project_id, LOGS, true);
}

}  // namespace store
