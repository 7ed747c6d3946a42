#pragma once
// Work for the main thread, where every GTK and WebKit object lives.
#include <functional>

namespace shell {

// Runs a task on the main thread: at once when called there, otherwise from the main loop, in
// the order of the calls. A task posted from another thread never runs on that thread, even
// while the main loop is not running.
void on_main_thread(std::function<void()> task);

}  // namespace shell
