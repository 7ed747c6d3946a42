// The shell with a test page and a few test commands, for the window tests under Xvfb. The
// page reports its findings through probe_report, which writes "PROBE {line}" to stdout.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "shell/run.hpp"

namespace shell {
const AssetTable& probe_assets();
}

namespace {

// Registers the commands the test page calls. A handler answers with a value, or with
// std::unexpected and an error text.
void add_probe_commands(app::Router& router) {
    using app::Args;
    router.add({"probe_report", app::Runs::Main, [](Args& a) -> app::Answer {
                    std::string line = a.text("line");
                    std::printf("PROBE %s\n", line.c_str());
                    // stdout is block-buffered when it goes to a pipe or a file, so without the
                    // flush a waiting test would see the line late.
                    std::fflush(stdout);
                    return nullptr;
                }});
    router.add({"probe_echo", app::Runs::Main, [](Args& a) -> app::Answer { return a.any("value"); }});
    router.add({"probe_fail", app::Runs::Task,
                [](Args& a) -> app::Answer { return std::unexpected("probe failure: " + a.text("why")); }});
    // Sends perThread numbered messages from each of several blocking-pool threads.
    router.add(
        {"probe_channel_burst", app::Runs::Main, [](Args& a) -> app::Answer {
             auto threads = a.integer("threads");
             auto per_thread = a.integer("perThread");
             auto channel = a.channel("onEvent");
             for (std::int64_t t = 0; t < threads; t++) {
                 // The task takes copies of channel, t and per_thread, since this handler can
                 // return before the task runs or finishes.
                 a.app().runtime->spawn_blocking([channel, t, per_thread] {
                     try {
                         // seq starts at 0 in each thread, so the receiver can check the order per
                         // thread even when threads interleave. The 512-character text tells
                         // threads apart by letter: thread 1 sends 'b', and thread 26 starts again
                         // at 'a'.
                         for (std::int64_t i = 0; i < per_thread; i++)
                             channel->send(json{{"thread", t}, {"seq", i}, {"text", std::string(512, 'a' + t % 26)}});
                     } catch (const std::exception& e) {
                         std::fprintf(stderr, "probe burst failed: %s\n", e.what());
                     }
                 });
             }
             return nullptr;
         }});
    router.add({"probe_emit", app::Runs::Main, [](Args& a) -> app::Answer {
                    auto event = a.text("event");
                    auto payload = a.any("payload");
                    const app::AppHandle& app = a.app();
                    // event and payload are copied, but app is held by reference, so the AppHandle
                    // must outlive the task.
                    app.runtime->spawn_blocking([&app, event, payload] {
                        try {
                            app.emit(event, payload);
                        } catch (const std::exception& e) {
                            std::fprintf(stderr, "probe emit failed: %s\n", e.what());
                        }
                    });
                    return nullptr;
                }});
    // Writes a small file under the data directory; answers its path.
    router.add({"probe_video_file", app::Runs::Main, [](Args& a) -> app::Answer {
                    // In a URL the blank and the '#' must be escaped; a bare '#' would start a
                    // fragment and cut the name short.
                    auto path = a.app().paths.data_dir / "probe clip #1.bin";
                    std::FILE* f = std::fopen(path.c_str(), "wb");
                    if (!f) return std::unexpected(std::string("cannot write ") + path.string());
                    // Sixteen bytes, each the hex digit of its own offset, so a partial read shows
                    // where it came from: bytes 4 to 7 read 4567.
                    std::fputs("0123456789abcdef", f);
                    std::fclose(f);
                    return json(path.string());
                }});
    // Shows another window and gives it the input focus.
    router.add({"probe_steal_focus", app::Runs::Main, [](Args&) -> app::Answer {
                    // GTK keeps its own reference to a toplevel window, so it stays open after
                    // this handler returns.
                    GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                    gtk_window_set_default_size(GTK_WINDOW(other), 200, 100);
                    gtk_window_move(GTK_WINDOW(other), 0, 0);
                    gtk_widget_show(other);
                    gtk_window_present(GTK_WINDOW(other));
                    return nullptr;
                }});
    // Saves the X screen as PNG to $PROBE_SHOT.
    router.add({"probe_screenshot", app::Runs::Main, [](Args&) -> app::Answer {
                    const char* path = std::getenv("PROBE_SHOT");
                    if (!path) return std::unexpected(std::string("PROBE_SHOT is not set"));
                    GdkWindow* root = gdk_get_default_root_window();
                    GdkPixbuf* shot =
                        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
                    if (!shot) return std::unexpected(std::string("the screen cannot be read"));
                    GError* error = nullptr;
                    bool saved = gdk_pixbuf_save(shot, path, "png", &error, nullptr);
                    // Released before the result is checked, so the failure and the success path
                    // both free it.
                    g_object_unref(shot);
                    if (!saved) {
                        // The message belongs to error, so it is copied before g_error_free.
                        std::string text = error->message;
                        g_error_free(error);
                        return std::unexpected(text);
                    }
                    return nullptr;
                }});
}

}  // namespace

int main(int argc, char** argv) {
    // launch is a local of main, so it lives until run_application returns; its fields must be set
    // before that call.
    shell::Launch launch;
    launch.assets = &shell::probe_assets();
    launch.extra_commands = add_probe_commands;
    launch.console_to_stdout = true;
    shell::run_application(argc, argv, launch);
}
