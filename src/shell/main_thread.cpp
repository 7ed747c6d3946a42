#include "shell/main_thread.hpp"

#include <glib.h>

#include <exception>
#include <string>
#include <thread>

#include "util/log.hpp"

namespace shell {

namespace {

// The thread that runs static initialisation is the one that runs main and the GTK loop.
const std::thread::id MAIN_THREAD = std::this_thread::get_id();

void run_task(const std::function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        util::log::warn("shell", std::string("main-thread task failed: ") + e.what());
    }
}

}  // namespace

void on_main_thread(std::function<void()> task) {
    if (std::this_thread::get_id() == MAIN_THREAD) {
        run_task(task);
        return;
    }
    // Not g_main_context_invoke: while no loop owns the default context (before the loop
    // starts, between two runs, after it ends) that would run the task right here.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            run_task(*static_cast<std::function<void()>*>(data));
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace shell
