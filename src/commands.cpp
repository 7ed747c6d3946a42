/*
 * Fills the router with the commands of every area and defines the video export command itself.
 * The export body decodes its arguments, defers the answer and passes the work to a blocking task,
 * which responds when the export ends.
 */
#include "commands.hpp"

#include <exception>

#include "analysis/commands.hpp"
#include "analysis/engine_commands.hpp"
#include "desktop/desktop_commands.hpp"
#include "store/commands.hpp"

namespace commands {

app::Command export_trimmed_video(ExportFn run) {
    return {"export_trimmed_video", app::Runs::Task, [run](app::Args& a) -> app::Answer {
                const app::AppHandle& app = a.app();
                auto project_id = a.text("projectId");
                auto output_path = a.text("outputPath");
                auto selected = a.opt_indices("selectedIndices");
                // Deferring comes after decoding, so a bad argument is still answered by the
                // router.
                app::Responder respond = a.defer();
                // Args is gone by the time this runs, so the decoded values are captured by copy.
                // The handle is captured by reference and must outlive the task.
                app.runtime->spawn_blocking([run, &app, project_id, output_path, selected, respond] {
                    std::expected<exporter::ExportResult, std::string> r;
                    try {
                        r = run(app, project_id, output_path, selected);
                    } catch (const std::exception& e) {
                        // The router's own handlers don't cover this task, so an exception has to
                        // be answered here or the caller would get no reply.
                        respond(std::unexpected("Export task join error: " + std::string(e.what())));
                        return;
                    } catch (...) {
                        respond(std::unexpected(std::string("Export task join error: task panicked")));
                        return;
                    }
                    if (!r) respond(std::unexpected(r.error()));
                    else respond(exporter::to_json(*r));
                });
                // This null is not sent, because the call is deferred.
                return nullptr;
            }};
}

void register_all(app::Router& router) {
    store::add_store_commands(router);
    analysis::add_analysis_commands(router);
    analysis::add_engine_commands(router);
    router.add(export_trimmed_video(exporter::run_export));
    desktop::add_desktop_commands(router);
}

}  // namespace commands
