#pragma once
// Random identifiers.
#include <string>

namespace util {

// A lowercase hyphenated random (version 4) UUID.
std::string random_uuid();

}  // namespace util
