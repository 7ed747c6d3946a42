#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>

#include "store/paths.hpp"
#include "util/log.hpp"

namespace app {

void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

std::expected<std::shared_ptr<store::DbState>, std::string> setup_database(const AppPaths& paths) {
    auto db_path = store::get_db_path(paths);
    util::log::info("app_lib", "Database path: \"" + db_path.string() + "\"");
    auto state = store::open_store(db_path);
    if (!state) return std::unexpected(state.error());
    return std::shared_ptr<store::DbState>(std::move(*state));
}

}  // namespace app
