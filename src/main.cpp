#include "lib/startup.hpp"

int main() {
    auto paths = app::resolve_app_paths();
    if (!paths) app::fatal(paths.error());
    auto db = app::setup_database(*paths);
    if (!db) app::fatal(db.error());
    return 0;
}
