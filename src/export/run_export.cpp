/*
 * Writes an export result as JSON and answers every export request with the same fixed error,
 * without looking at its arguments or starting any program.
 */
#include "export/export.hpp"

namespace exporter {

json to_json(const ExportResult& r) {
    json j = json::object();
    j["outputPath"] = r.outputPath;
    j["totalSeconds"] = r.totalSeconds;
    return j;
}

std::expected<ExportResult, std::string> run_export(const app::AppHandle&, const std::string&, const std::string&,
                                                    const std::optional<std::vector<std::size_t>>&) {
    return std::unexpected(std::string("Export is not available in this build"));
}

}  // namespace exporter
