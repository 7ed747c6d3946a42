#pragma once
// The shell's plug-in commands that the page uses: application information, events, window
// state and dragging, dialogs and the opener; then those of the updater, the analytics client
// and process control.
#include "shell/shell_state.hpp"

namespace shell {

// Adds the plug-in commands to the gate.
void add_plugin_commands(ShellState& shell);
// The updater's commands over its updater (made from the configuration and the executable).
void add_updater_commands(ShellState& shell);
// The analytics client's commands over its client (made from the configuration).
void add_analytics_commands(ShellState& shell);
// The process restart, after the analytics client has sent what waits.
void add_process_commands(ShellState& shell);

}  // namespace shell
