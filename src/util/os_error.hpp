#pragma once
// The operating system's description of a failure: "{message} (os error {number})".
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace util {

inline std::string os_error(int errnum) {
    return std::string(std::strerror(errnum)) + " (os error " + std::to_string(errnum) + ")";
}

inline std::string os_error(const std::error_code& ec) {
    return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace util
