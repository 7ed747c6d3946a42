/*
 * Works out where the application keeps its data and cache and where its bundled resources lie.
 * resolve_app_paths asks base_dir for each per-user root, which falls back to home_dir when the
 * XDG variable is unusable, and then appends the identifier. Nothing is created on disk here.
 */
#include "app/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace app {
namespace fs = std::filesystem;

std::optional<std::string> process_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

namespace {

std::optional<fs::path> home_dir(const EnvLookup& env) {
    if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home);
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* out = nullptr;
    // The strings in pw point into buf, so the path is built before buf goes away. A zero result
    // with a null out means the user has no entry.
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir && *out->pw_dir)
        return fs::path(out->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> base_dir(const EnvLookup& env, const char* var, const char* fallback) {
    if (auto v = env(var); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v);
    auto home = home_dir(env);
    if (!home) return std::nullopt;
    return *home / fallback;
}

}  // namespace

std::expected<AppPaths, std::string> resolve_app_paths(const EnvLookup& env) {
    auto data = base_dir(env, "XDG_DATA_HOME", ".local/share");
    auto cache = base_dir(env, "XDG_CACHE_HOME", ".cache");
    // With both XDG variables absolute, the home directory is not looked up and may be missing.
    if (!data || !cache) return std::unexpected(std::string("failed to get app data dir"));
    return AppPaths{*data / IDENTIFIER, *cache / IDENTIFIER, find_resource_dir()};
}

fs::path find_resource_dir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        fs::path beside = exe.parent_path();
        if (fs::exists(beside / "resources" / "model", ec)) return beside;
    }
#ifdef VELMORA_SOURCE_DIR
    return fs::path(VELMORA_SOURCE_DIR);
#else
    return exe.parent_path();
#endif
}

}  // namespace app
