#pragma once
// The child process of the memory measure: one analysis of one video, nothing else, so that its
// peak resident set is the run's.
namespace bench {

inline constexpr const char* kMemoryChildFlag = "--memory-child";

// argv: velmora_bench --memory-child VIDEO SECONDS; exits 0 when the run succeeded.
int memory_child(int argc, char** argv);

}  // namespace bench
