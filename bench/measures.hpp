#pragma once
// The measures; each adds its rows to the report.
#include <filesystem>

#include "options.hpp"
#include "report.hpp"

namespace bench {

void measure_store(const Options& options, Report& report);     // save_frame_results vs bare SQLite
void measure_pipeline(const Options& options, Report& report);  // decode, sampling, preprocessing vs ffmpeg
void measure_model(const Options& options, Report& report);     // whole runs with the cost model
void measure_memory(const Options& options, Report& report);    // peak resident memory vs video length
void measure_export(const Options& options, Report& report);    // the export vs a hand-written ffmpeg cut
void measure_window(const Options& options, Report& report);    // the in-window engine vs the native one

// The generated stand-in detection model (scripts/setup makes it).
std::filesystem::path stand_in_model();
// The scratch analysis folder of the runs (the provider choice), under the work folder.
std::filesystem::path analysis_dir(const Options& options);

}  // namespace bench
