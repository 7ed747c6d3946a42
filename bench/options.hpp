#pragma once
// What one benchmark run measures and on what sizes.
#include <filesystem>
#include <set>
#include <string>

namespace bench {

struct Options {
    std::filesystem::path work;  // generated videos and scratch databases
    bool smoke = false;          // tiny inputs, one repetition: proves the measures still run
    int repeat = 3;              // each side runs this often, interleaved; the fastest counts
    std::set<std::string> only;  // measure names; empty means all

    bool wants(const std::string& name) const { return only.empty() || only.count(name) > 0; }
};

}  // namespace bench
