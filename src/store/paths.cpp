/*
 * Builds the database, workspace and per-project paths from the data directory, creating the
 * shared directories along the way but not the project's own folder.
 */
#include "store/paths.hpp"

#include "app/startup.hpp"

namespace store {
namespace fs = std::filesystem;

namespace {
// Private to the user: the folder holds their videos, logs and previews.
void make_private_dirs(const fs::path& dir) {
    std::error_code ec;
    // Acts only while the directory is absent, so an existing one is left as it is.
    if (!fs::exists(dir, ec)) app::keep_data_dir_private(dir);
}
}  // namespace

fs::path get_db_path(const app::AppPaths& paths) {
    make_private_dirs(paths.data_dir);
    return paths.data_dir / DB_FILE;
}

fs::path get_workspace_dir(const app::AppPaths& paths) {
    make_private_dirs(paths.data_dir);
    fs::path dir = paths.data_dir / "workspace";
    std::error_code ec;
    fs::create_directories(dir, ec);
    return dir;
}

bool is_plain_component(std::string_view id) {
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos &&
           id.find('\0') == std::string_view::npos;
}

std::expected<fs::path, std::string> get_project_dir(const app::AppPaths& paths, std::string_view id) {
    // The id is checked before it is joined: "../x" would otherwise lead outside the workspace,
    // and a refused id creates no directories.
    if (!is_plain_component(id)) return std::unexpected(std::string("Invalid project id"));
    return get_workspace_dir(paths) / std::string(id);
}

}  // namespace store
