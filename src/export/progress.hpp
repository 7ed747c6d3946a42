#pragma once
// The "export-progress" event: probe, one extract per segment, concat, done.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/json.hpp"

namespace exporter {

struct ExportProgress {
    std::string stage;
    std::uint32_t current = 0;
    std::uint32_t total = 0;
    std::optional<double> percent;  // a fraction from 0 to 1
};

json to_json(const ExportProgress& p);  // keys stage, current, total, percent in that order

// Sends one progress event; a failure to send is ignored.
void send_progress(const app::AppHandle& app, const ExportProgress& progress);

// current / total * 0.9, the division first.
double extract_fraction(std::uint32_t current, std::uint32_t total);

// The "done" event with percent 1.0.
void emit_progress(const app::AppHandle& app, std::uint32_t current, std::uint32_t total);

}  // namespace exporter
