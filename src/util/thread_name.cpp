/*
 * Names the calling thread through pthread, from a NUL-terminated copy cut to 15 bytes.
 */
#include "util/thread_name.hpp"

#include <pthread.h>

#include <string>

namespace util {

void set_thread_name(std::string_view name) noexcept {
    // Building the string may throw, which would terminate the process if it left a noexcept
    // function.
    try {
        std::string cut(name.substr(0, 15));
        pthread_setname_np(pthread_self(), cut.c_str());
    } catch (...) {}
}

}  // namespace util
