#pragma once
// Names the calling thread. Linux keeps at most 15 bytes, so a longer name is cut to its longest
// prefix that fits; a naming failure is ignored.
#include <string_view>

namespace util {

void set_thread_name(std::string_view name) noexcept;

}  // namespace util
