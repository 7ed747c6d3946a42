// velmora_bench: measures the analysis, the store and the export against references taken in the
// same run and prints one table. Usage: velmora_bench [--smoke] [--work DIR] [--repeat N] [--only a,b]
// with the measures store, pipeline, model, memory, export and window.
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>

#include "measures.hpp"
#include "memory_child.hpp"

namespace {

// Returns the exit status for wrong arguments, so main can end with `return usage()`.
int usage() {
    std::cerr << "usage: velmora_bench [--smoke] [--work DIR] [--repeat N] [--only "
                 "store,pipeline,model,memory,export,window]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before the options because the loop below would reject these flags. They count only
    // as the first argument, which is where measure_memory puts its flag when it starts this
    // program again.
    if (argc >= 2 &&
        (std::strcmp(argv[1], bench::kMemoryChildFlag) == 0 || std::strcmp(argv[1], bench::kPipelineChildFlag) == 0))
        return bench::memory_child(argc, argv);
    bench::Options options;
    options.work = "build/bench/work";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches no branch below and ends in usage().
        const bool has_value = i + 1 < argc;
        if (a == "--smoke") {
            options.smoke = true;
        } else if (a == "--work" && has_value) {
            options.work = argv[++i];
        } else if (a == "--repeat" && has_value) {
            const char* v = argv[++i];
            auto [end, ec] = std::from_chars(v, v + std::strlen(v), options.repeat);
            // The whole text must be a number of at least 1: "3x" stops at the x, and "0" parses
            // but is refused.
            if (ec != std::errc() || *end != '\0' || options.repeat < 1) return usage();
        } else if (a == "--only" && has_value) {
            std::stringstream list(argv[++i]);
            for (std::string name; std::getline(list, name, ',');) options.only.insert(name);
        } else {
            return usage();
        }
    }
    // Applied after the loop, so --smoke wins over --repeat in whichever order they were given.
    if (options.smoke) options.repeat = 1;
    // Made absolute so the path still holds in a child started in another working directory.
    options.work = std::filesystem::absolute(options.work);

    bench::Report report;
    // The order here is the order of the runs, whatever order --only lists the names in.
    const std::pair<const char*, void (*)(const bench::Options&, bench::Report&)> measures[] = {
        {"store", bench::measure_store},   {"pipeline", bench::measure_pipeline}, {"model", bench::measure_model},
        {"memory", bench::measure_memory}, {"export", bench::measure_export},     {"window", bench::measure_window},
    };
    for (const auto& [name, measure] : measures) {
        if (!options.wants(name)) continue;
        // Progress goes to standard error, keeping standard output for the table.
        std::cerr << "measuring " << name << "...\n";
        measure(options, report);
    }
    std::cout << "cores: " << std::thread::hardware_concurrency() << (options.smoke ? " (smoke run)" : "") << "\n";
    report.print(std::cout, !options.smoke);
    return report.all_ran() ? 0 : 1;
}
