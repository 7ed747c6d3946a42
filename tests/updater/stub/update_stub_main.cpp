// A stand-in application for the restart test: it reports its own version (STUB_VERSION, built
// in) and its folder's, updates itself from the given endpoint and restarts on the new copy,
// which reports them again. Arguments: endpoint, public key, CA file, download folder.
#include <cstdio>

#include "process/restart.hpp"
#include "updater/updater.hpp"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    auto exe = process::executable_path();
    if (!exe) return 3;
    auto mark = updater::read_folder_mark(exe->parent_path());
    std::printf("stub %s in folder %s\n", STUB_VERSION, mark ? mark->version.c_str() : "unmarked");
    updater::UpdaterSettings s;
    s.endpoints = {argv[1]};
    s.pubkey = argv[2];
    s.current_version = STUB_VERSION;
    s.app = {exe->parent_path(), exe->filename().string(), "com.velmora.app"};
    s.download_dir = argv[4];
    s.manifest_http.ca_file = s.archive_http.ca_file = argv[3];
    updater::Updater u(s);
    auto found = u.check();
    if (!found) return std::printf("failed: %s\n", found.error().c_str()), 1;
    if (!*found) return std::printf("up to date\n"), 0;
    auto done = u.download((*found)->id);
    if (done) done = u.install((*found)->id);
    if (!done) return std::printf("failed: %s\n", done.error().c_str()), 1;
    std::printf("installed %s\n", (*found)->version.c_str());
    std::string error = process::restart(*exe, std::vector<std::string>(argv, argv + argc));
    std::printf("failed: %s\n", error.c_str());
    return 1;
}
