/*
 * Ends the process on a fatal error and sets up the data directory's permissions.
 */
#include "app/startup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace app {

void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // _Exit skips destructors and exit handlers, hence the explicit flush above.
    std::_Exit(101);
}

void keep_data_dir_private(const std::filesystem::path& data_dir) {
    constexpr mode_t PRIVATE = 0700;
    struct stat st {};
    if (::stat(data_dir.c_str(), &st) != 0) {
        std::error_code ignored;
        // mkdir creates one level only, so the parents come first; they get default permissions.
        std::filesystem::create_directories(data_dir.parent_path(), ignored);
        ::mkdir(data_dir.c_str(), PRIVATE);  // the umask cannot add bits
        return;
    }
    // The mask includes the setuid, setgid and sticky bits, so 02700 is reset as well as 0755.
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != PRIVATE)
        ::chmod(data_dir.c_str(), PRIVATE);
}

}  // namespace app
