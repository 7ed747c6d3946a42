#pragma once
// What a test's shell script reported: its lines "SAY KEY VALUE", by key.
#include <map>
#include <sstream>
#include <string>

namespace testing_support {

inline std::map<std::string, std::string> said(const std::string& output) {
    std::map<std::string, std::string> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SAY ", 0) != 0) continue;
        std::string rest = line.substr(4);
        auto space = rest.find(' ');
        out[rest.substr(0, space)] = space == std::string::npos ? "" : rest.substr(space + 1);
    }
    return out;
}

}  // namespace testing_support
