// Process control: restart on the executable resolved at start-up (after an update, the new
// one at the same path), with the same arguments.
#include "process/restart.hpp"
#include "shell/shell_state.hpp"

namespace shell {

namespace {

constexpr std::chrono::milliseconds ANALYTICS_GRACE{1500};

}  // namespace

void add_process_commands(ShellState& shell) {
    ShellState* s = &shell;
    shell.gate->add_plugin("plugin:process|restart", [s](PluginCall& c) {
        if (s->analytics) s->analytics->flush(ANALYTICS_GRACE);
        c.respond(std::unexpected(process::restart(s->executable, s->argv)));
    });
}

}  // namespace shell
