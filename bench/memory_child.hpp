#pragma once
// The child process of the memory measure: one analysis of one video, nothing else, so that its
// peak resident set is the run's.
namespace bench {

inline constexpr const char* kMemoryChildFlag = "--memory-child";
// The same with the fixed-output runner instead of the model: the pipeline alone, for profiling
// (valgrind --tool=callgrind velmora_bench --pipeline-child VIDEO SECONDS).
inline constexpr const char* kPipelineChildFlag = "--pipeline-child";

// argv: velmora_bench --memory-child|--pipeline-child VIDEO SECONDS; exits 0 when the run succeeded.
int memory_child(int argc, char** argv);

}  // namespace bench
