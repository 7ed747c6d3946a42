#pragma once
// The editor's interval lists of a project: the source list an analysis produced and the
// current, edited list.
#include <expected>
#include <optional>
#include <string>

#include "store/db.hpp"
#include "store/records.hpp"

namespace store {

// Null when the project has no readable edit record.
std::expected<std::optional<EditData>, std::string> get_edit_data(DbState& state, const std::string& project_id);
// Both lists become the text; earlier edits are discarded, created_at stays.
std::expected<void, std::string> init_edit_source(DbState& state, const std::string& project_id,
                                                  const std::string& intervals_json);
// Only the current list changes; a new record has no source list.
std::expected<void, std::string> save_edit_intervals(DbState& state, const std::string& project_id,
                                                     const std::string& intervals_json);
// The current list becomes a copy of the source list, where there is one.
std::expected<void, std::string> reset_edit_intervals(DbState& state, const std::string& project_id);

}  // namespace store
