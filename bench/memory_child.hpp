#pragma once
// The child process of the memory measure: one analysis of one video, nothing else, so that its
// peak resident set is the run's.
namespace bench {

// velmora_bench --memory-child VIDEO SECONDS ANALYSIS_DIR: one whole run with the stand-in model
// and one session, the analysis folder holding the provider choice already.
inline constexpr const char* kMemoryChildFlag = "--memory-child";
// velmora_bench --pipeline-child VIDEO SECONDS: the pipeline alone with the fixed-output runner
// instead of the model, for profiling (valgrind --tool=callgrind velmora_bench --pipeline-child ...).
inline constexpr const char* kPipelineChildFlag = "--pipeline-child";

// Exits 0 when the run succeeded, its last line on standard error "peak-rss-kib N" (the process's
// VmHWM); otherwise prints why on standard error and exits 1 (2 for wrong arguments).
int memory_child(int argc, char** argv);

}  // namespace bench
