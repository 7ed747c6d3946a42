#pragma once
// The command table: every room's named commands, gathered into one router.
#include <functional>

#include "app/router.hpp"
#include "export/export.hpp"

namespace commands {

// Adds every command of the application to the router.
void register_all(app::Router& router);

using ExportFn = std::function<decltype(exporter::run_export)>;
// export_trimmed_video over the given export body (the real one in the table).
app::Command export_trimmed_video(ExportFn run);

}  // namespace commands
