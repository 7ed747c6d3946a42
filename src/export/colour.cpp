/*
 * Sorts the source into HDR or SDR by its transfer name alone, and the output codec follows from
 * that choice.
 */
#include "export/colour.hpp"

namespace exporter {

ColorPlan ColorPlan::for_source(const Probe& probe) {
    const auto& trc = probe.color_transfer;
    bool hdr = trc && (*trc == "hlg" || *trc == "smpte428" || *trc == "smpte2084" || *trc == "arib-std-b67");
    ColorPlan plan;
    if (hdr) {
        plan.primaries = probe.color_primaries.value_or("bt2020");
        plan.transfer = *trc;
        plan.matrix = probe.color_space.value_or("bt2020nc");
        plan.master_display = probe.master_display;
        plan.max_cll = probe.max_cll;
        plan.hdr = true;
        return plan;
    }
    plan.primaries = plan.transfer = plan.matrix = "bt709";
    const auto& m = probe.color_space;
    // A missing or "unknown" matrix leaves the flag false, since there is no known matrix to
    // convert from.
    plan.convert_to_bt709 = m && *m != "unknown" && *m != "bt709";
    return plan;
}

}  // namespace exporter
