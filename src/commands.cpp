#include "commands.hpp"

#include <exception>

#include "analysis/commands.hpp"
#include "analysis/engine_commands.hpp"
#include "desktop/desktop_commands.hpp"
#include "store/commands.hpp"

namespace app {

ipc::Command export_trimmed_video_command(ExportFn run) {
    return {"export_trimmed_video", ipc::Runs::Task, [run](ipc::Args& a) -> ipc::Answer {
                const AppHandle& app = a.app();
                auto project_id = a.text("projectId");
                auto output_path = a.text("outputPath");
                auto selected = a.opt_indices("selectedIndices");
                ipc::Responder respond = a.defer();
                app.runtime->spawn_blocking([run, &app, project_id, output_path, selected, respond] {
                    std::expected<exporter::ExportResult, std::string> r;
                    try {
                        r = run(app, project_id, output_path, selected);
                    } catch (const std::exception& e) {
                        respond(std::unexpected("Export task join error: " + std::string(e.what())));
                        return;
                    } catch (...) {
                        respond(std::unexpected(std::string("Export task join error: task panicked")));
                        return;
                    }
                    if (!r) respond(std::unexpected(r.error()));
                    else respond(exporter::to_json(*r));
                });
                return nullptr;
            }};
}

void register_commands(ipc::Router& router) {
    store::add_store_commands(router);
    analysis::add_analysis_commands(router);
    analysis::add_engine_commands(router);
    router.add(export_trimmed_video_command(exporter::run_export));
    desktop::add_desktop_commands(router);
}

}  // namespace app
