/*
 * Keeps one process-wide sink behind a mutex. The sink runs with that mutex held, so it must not
 * call write or set_sink itself.
 */
#include "util/log.hpp"

#include <mutex>

namespace util::log {
namespace {
std::mutex& sink_mutex() {
    // Never deleted, so logging during static destruction still finds it.
    static auto* mu = new std::mutex;
    return *mu;
}
Sink& current() {
    static auto* sink = new Sink;
    return *sink;
}
}  // namespace

void set_sink(Sink sink) {
    std::lock_guard<std::mutex> lock(sink_mutex());
    current() = std::move(sink);
}

void write(Level level, std::string_view target, std::string_view message) {
    std::lock_guard<std::mutex> lock(sink_mutex());
    if (current()) current()(level, target, message);
}

}  // namespace util::log
