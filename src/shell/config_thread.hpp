#pragma once
// The configuration thread of start-up: an 8 MiB stack, joined before anything else runs.
#include <functional>

#include "shell/app_config.hpp"

namespace shell {

// Runs inner on its own thread and answers its context. The thread cannot be created: fatal
// "unable to create thread with 8MiB stack". inner ends abnormally: one line on standard error
// and exit status 101.
AppConfig build_on_config_thread(std::function<AppConfig()> inner);

}  // namespace shell
