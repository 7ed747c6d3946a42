#include "shell/run.hpp"

namespace shell {
const AssetTable& web_assets();  // generated from the web build
}

int main(int argc, char** argv) {
    shell::Launch launch;
    launch.assets = &shell::web_assets();
    shell::run_application(argc, argv, launch);
}
