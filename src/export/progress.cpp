/*
 * Packs an export's progress into JSON and emits it as an application event, swallowing whatever
 * building or sending it throws.
 */
#include "export/progress.hpp"

namespace exporter {

json to_json(const ExportProgress& p) {
    json j = json::object();
    j["stage"] = p.stage;
    j["current"] = p.current;
    j["total"] = p.total;
    // The key stays, as null, when no fraction is known.
    j["percent"] = p.percent ? json(*p.percent) : json(nullptr);
    return j;
}

void send_progress(const app::AppHandle& app, const ExportProgress& progress) {
    try {
        app.emit("export-progress", to_json(progress));
    } catch (...) {}
}

// 2 of 4 gives 0.45 and 4 of 4 gives 0.9.
double extract_fraction(std::uint32_t current, std::uint32_t total) {
    return static_cast<double>(current) / static_cast<double>(total) * 0.9;
}

void emit_progress(const app::AppHandle& app, std::uint32_t current, std::uint32_t total) {
    send_progress(app, {"done", current, total, 1.0});
}

}  // namespace exporter
