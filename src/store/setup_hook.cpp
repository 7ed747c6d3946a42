/*
 * Opens the store and hands it over under shared ownership, logging the path first so that it is
 * recorded even when opening fails.
 */
#include "store/setup_hook.hpp"

#include "store/paths.hpp"
#include "util/log.hpp"

namespace store {

std::expected<std::shared_ptr<DbState>, std::string> setup_database(const app::AppPaths& paths) {
    auto db_path = get_db_path(paths);
    util::log::info("app_lib", "Database path: \"" + db_path.string() + "\"");
    auto state = open_store(db_path);
    if (!state) return std::unexpected(state.error());
    return std::shared_ptr<DbState>(std::move(*state));
}

}  // namespace store
