/*
 * Sizes the two pools, keeping at least two workers even where hardware_concurrency() reports 0.
 */
#include "util/task_runtime.hpp"

#include <thread>

namespace util {

ThreadedRuntime::ThreadedRuntime()
    : blocking_("velmora-blocking", 512),
      workers_("velmora-worker", std::max(2u, std::thread::hardware_concurrency())) {}

}  // namespace util
