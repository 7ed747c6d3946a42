#pragma once
// A project's run journal: JSON Lines in "journal/{project}.jsonl" of the analysis directory,
// read into the digest that recovery hands to the page. Nothing here writes journals.
#include <filesystem>
#include <optional>
#include <string>

#include "app/json.hpp"

namespace analysis::journal {

// Every character of the id that is not an ASCII letter, digit or "-" becomes one "_", so the
// file always stays inside the journal folder.
std::string file_stem(const std::string& project_id);
std::filesystem::path path(const std::filesystem::path& dir, const std::string& project_id);

// {"startFrame","startTime","frames","end"}, or nothing when the file cannot be opened or holds
// no header line. Lines that are not objects with a text "type" are skipped; a line that is
// not UTF-8, or a read error, ends the reading.
std::optional<json> read(const std::filesystem::path& dir, const std::string& project_id);

}  // namespace analysis::journal
