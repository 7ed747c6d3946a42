#pragma once
// The shell's plug-in commands that the page uses: application information, events, window
// state and dragging, dialogs, the opener and the process restart.
#include "shell/shell_state.hpp"

namespace shell {

// Adds the plug-in commands to the gate.
void add_plugin_commands(ShellState& shell);

}  // namespace shell
