#include "app/startup.hpp"

#include <cstdio>
#include <cstdlib>

namespace app {

void fatal(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

}  // namespace app
