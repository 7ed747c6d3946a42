/*
 * Stores and reads back the page's engine-test record. Writing stamps the current selection key
 * into the record, and reading compares that stamp with the key computed now, so a record from
 * another model or application version is still returned but marked as not matching.
 */
#include "analysis/engine/selection.hpp"

#include <system_error>

#include "analysis/engine/paths.hpp"
#include "analysis/engine/selection_key.hpp"
#include "analysis/protocol/run_events.hpp"
#include "util/file_io.hpp"

namespace analysis {
namespace {

const char* const NOT_AN_OBJECT = "record must be an object";

bool key_matches(const json& record, const std::string& key) {
    if (!record.is_object()) return false;
    auto it = record.find("key");
    return it != record.end() && it->is_string() && it->get_ref<const std::string&>() == key;
}

}  // namespace

std::string selection_text(const json& record) {
    // The replace handler substitutes invalid UTF-8 in strings, where the default handler would
    // throw.
    return run::canonical(record).dump(2, ' ', false, json::error_handler_t::replace);
}

EngineSelection read_selection(const std::filesystem::path& file, const std::string& key) {
    EngineSelection out;
    out.key = key;
    // With exceptions off, a syntax error gives a discarded value, which the next line turns into
    // null.
    if (auto text = util::read_file(file)) out.record = json::parse(*text, nullptr, false);
    if (out.record.is_discarded()) out.record = nullptr;
    out.key_matches = key_matches(out.record, key);
    return out;
}

std::expected<void, std::string> write_selection(const std::filesystem::path& dir, json record,
                                                 const std::string& key) {
    if (!record.is_object()) return std::unexpected(std::string(NOT_AN_OBJECT));
    // Overwrites a "key" the page sent itself; `record` is a copy, so the caller's value is
    // untouched.
    record["key"] = key;
    // A failure to create the directory is left to show up in the write below.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return util::write_file_replacing(dir / SELECTION_FILE, selection_text(record));
}

EngineSelection engine_selection_get(const app::AppHandle& app, const std::filesystem::path& file) {
    return read_selection(file, selection_key(app));
}

std::expected<void, std::string> engine_selection_set(const app::AppHandle& app, const json& record) {
    // Checked here as well so that a non-object is refused before any path or key is worked out.
    if (!record.is_object()) return std::unexpected(std::string(NOT_AN_OBJECT));
    std::string key = selection_key(app);
    auto dir = cache_dir(app);
    if (!dir) return std::unexpected(dir.error());
    return write_selection(*dir, record, key);
}

}  // namespace analysis
