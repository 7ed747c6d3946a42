/*
 * Reads a file's size and modification time with a single stat call and gives zeros when it fails.
 */
#include "analysis/provider/model_stamp.hpp"

#include <sys/stat.h>

namespace analysis::provider {

ModelStamp model_stamp(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    ModelStamp stamp;
    // A negative value would wrap to a huge number when cast to unsigned.
    stamp.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    stamp.modified = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
    return stamp;
}

}  // namespace analysis::provider
