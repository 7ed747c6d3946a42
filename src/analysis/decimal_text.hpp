#pragma once
// A number written with exactly `places` decimals ("2.50" for 2.5 and 2).
#include <cstdio>
#include <string>

namespace analysis {

inline std::string decimals(double value, int places) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", places, value);
    return buf;
}

}  // namespace analysis
