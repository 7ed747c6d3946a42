#include "shell/run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/startup.hpp"
#include "commands.hpp"
#include "export/export.hpp"
#include "process/restart.hpp"
#include "shell/config_thread.hpp"
#include "shell/instance.hpp"
#include "shell/plugins.hpp"
#include "shell/shell_state.hpp"
#include "shell/web_view.hpp"
#include "shell/window_events.hpp"
#include "store/setup_hook.hpp"
#include "util/log.hpp"

namespace shell {

namespace {

constexpr guint STORAGE_GRACE_MS = 1200;
// A start waits this long for a process on its data folder whose window has gone.
constexpr std::chrono::milliseconds CLOSING_WAIT{10000};
constexpr std::chrono::milliseconds ANALYTICS_GRACE{2000};

[[noreturn]] void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

void run_application(int argc, char** argv, const Launch& launch) {
    // Everything below lives until the process ends; nothing is torn down at exit.
    auto* shell = new ShellState();
    shell->argv.assign(argv, argv + argc);
    // Before anything can replace the application folder.
    auto executable = process::executable_path();
    shell->executable = executable ? *executable : std::filesystem::path("/proc/self/exe");
    shell->automation = std::find(shell->argv.begin() + 1, shell->argv.end(), AUTOMATION_FLAG) != shell->argv.end();

    // The application's identity: the window's class and the session's application.
    g_set_prgname(app::IDENTIFIER);
    auto paths = app::resolve_app_paths();
    if (!paths) app::fatal(paths.error());
    const bool display = gtk_init_check(&argc, &argv);
    // One instance per data folder. The session's unique application stands for the default
    // data folder only: a start with a folder of its own (XDG_DATA_HOME elsewhere, as tests do)
    // or driven by automation (WebDriver starts many, each waiting for its own window) is not
    // unique, and the data folder's lock alone keeps two of them off one folder.
    std::optional<SessionInstance> instance;
    if (display) {
        gdk_set_program_class(app::IDENTIFIER);
        instance = SessionInstance::claim(app::IDENTIFIER, !shell->automation && app::uses_default_data_dir(*paths));
    }
    app::keep_data_dir_private(paths->data_dir);  // before the web view makes its folder there
    auto lock = app::DataDirLock::acquire(paths->data_dir, CLOSING_WAIT);
    if (!lock) app::fatal(lock.error());

    // The application handle, the router with the application's commands and the plug-ins.
    shell->runtime = new util::ThreadedRuntime();
    shell->events = std::make_shared<EventBus>();
    shell->desktop = std::make_shared<GtkDesktop>("Velmora");
    shell->handle = std::make_shared<app::AppHandle>();
    shell->handle->paths = *paths;
    shell->handle->events = shell->events;
    shell->handle->desktop = shell->desktop;
    shell->handle->runtime = shell->runtime;
    shell->states = std::make_shared<app::StateRegistry>();
    shell->router = std::make_unique<app::Router>(shell->handle, shell->states);
    commands::register_all(*shell->router);
    if (launch.extra_commands) launch.extra_commands(*shell->router);

    // The compiled-in configuration.
    const AssetTable* assets = launch.assets;
    shell->config = build_on_config_thread([assets] { return build_app_config(*assets); });
    shell->handle->version = shell->config.version.text;
    shell->gate = std::make_unique<CommandGate>(shell->config.grants, *shell->router);
    add_plugin_commands(*shell);

    // Running: the event loop, the main window, the setup hook, the start page.
    if (!display) {
        // Without a display nothing can be shown; database faults are still reported first,
        // with their own texts, since they would stop the application on any display too.
        auto db = store::setup_database(*paths);
        if (!db) app::fatal(db.error());
        app::fatal("an error occurred while running the application: cannot open display");
    }
    GtkWindow* window = create_main_window(shell->config.main_window);
    set_window_icons(window, shell->config, shell->executable.parent_path());
    instance->add_window(window);
    shell->main_window = std::make_shared<GtkAppWindow>(shell->config.main_window.label, window);
    instance->on_activate([main = shell->main_window] { return main->gtk(); });
    shell->desktop->add_window(shell->main_window);
    emit_window_changes(window, shell->events);
    auto view = create_web_view(*shell, launch.console_to_stdout);
    if (!view) app::fatal("Failed to setup app: " + view.error());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(*view));
    close_through_page(window, *view);
    // The minimum inner size holds for the page itself, whatever frame the window draws around it.
    gtk_widget_set_size_request(GTK_WIDGET(*view), shell->config.main_window.min_width,
                                shell->config.main_window.min_height);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(GTK_WIDGET(window));

    // The setup hook, before the page can make any request.
    auto db = store::setup_database(*paths);
    if (!db) app::fatal(db.error());
    shell->states->manage<store::DbState>(*db);
    exporter::sweep_cache(*paths);  // what exports of an ended process left behind

    std::string start = std::string(OWN_ORIGIN) + "/" + shell->config.main_window.url;
    webkit_web_view_load_uri(*view, start.c_str());
    gtk_main();

    // The window has gone: a new start becomes the session's application, and waits for this
    // process's end before it uses the data folder.
    instance->release_name();
    lock->mark_closing();
    // The usage events still waiting go out now, if they can.
    if (shell->analytics) shell->analytics->flush(ANALYTICS_GRACE);
    // The web view's storage commits its writes at most half a second
    // after they were made, in WebKit's own processes, which end with this one: keep serving
    // the loop a little longer so that the page's last local-storage writes reach the disk.
    g_timeout_add(
        STORAGE_GRACE_MS,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    end_process(0);
}

}  // namespace shell
