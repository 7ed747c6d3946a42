#pragma once
// Process log records with a target and a level. No sink is installed by the application, so
// records go nowhere unless a test or a debug build sets one.
#include <functional>
#include <string>
#include <string_view>

namespace util::log {

enum class Level { Info, Warn };
using Sink = std::function<void(Level, std::string_view target, std::string_view message)>;

void set_sink(Sink sink);  // an empty sink drops records
void write(Level level, std::string_view target, std::string_view message);

inline void info(std::string_view target, std::string_view message) { write(Level::Info, target, message); }
inline void warn(std::string_view target, std::string_view message) { write(Level::Warn, target, message); }

}  // namespace util::log
