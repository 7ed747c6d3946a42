#pragma once
// The operating system and processor architecture this program was built for, as cache keys,
// selection keys and engine records name them.
#include <string_view>

namespace analysis::provider {

inline constexpr std::string_view PLATFORM = "linux";

constexpr std::string_view compiled_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#else
    return "unknown";
#endif
}

}  // namespace analysis::provider
