/*
 * Holds the parts of a pass's handling that do not depend on the runner type: placing decoded
 * detections in the frame and storing the pass's times.
 */
#include "analysis/infer/infer_inputs.hpp"

namespace analysis::run {

std::expected<std::vector<rfdetr::Detection>, std::string> decode_pass(
    std::expected<std::vector<rfdetr::Detection>, std::string> decoded, const geometry::PassPlan& plan,
    const geometry::FrameGeometry& frame) {
    // A decoding error passes through unchanged, and infer_inputs ends the frame with it.
    if (!decoded) return decoded;
    if (plan.pass == geometry::Pass::Crop && plan.crop) {
        std::vector<rfdetr::Detection> mapped;
        mapped.reserve(decoded->size());
        // Detections for which map_crop gives nothing are dropped, so the result can be shorter
        // than the input.
        for (const auto& d : *decoded)
            if (auto m = rfdetr::map_crop(d, *plan.crop, frame)) mapped.push_back(*m);
        return mapped;
    }
    for (auto& d : *decoded) d.pass = geometry::Pass::Full;
    return decoded;
}

// Touches only the fields of the given pass, so the times of a pass that did not run stay unset
// and frame_log leaves them out.
void record_pass_timings(Timings& timings, geometry::Pass pass, double pre_ms, double run_ms, double dec_ms) {
    if (pass == geometry::Pass::Crop) {
        timings.pre_crop = pre_ms;
        timings.run_crop = run_ms;
        timings.dec_crop = dec_ms;
    } else {
        timings.pre_full = pre_ms;
        timings.run_full = run_ms;
        timings.dec_full = dec_ms;
    }
}

}  // namespace analysis::run
