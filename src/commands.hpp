#pragma once
// The application's named commands.
#include <functional>

#include "export/export.hpp"
#include "app/router.hpp"

namespace app {

// Adds every command of the application to the router.
void register_commands(ipc::Router& router);

using ExportFn = std::function<decltype(exporter::run_export)>;
// export_trimmed_video over the given export body (the real one in the table).
ipc::Command export_trimmed_video_command(ExportFn run);

}  // namespace app
