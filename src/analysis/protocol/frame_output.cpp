/*
 * Builds the JSON for one processed frame, nesting its detections and stage timings through their
 * own converters. Keys are assigned in ascending byte order, and that order must be kept when
 * adding one.
 */
#include "analysis/protocol/frame_output.hpp"

namespace analysis::run {

json to_json(const Timings& t) {
    json j = json::object();
    // An unset value leaves no key, so a stage measured as 0 stays distinct from one not measured.
    auto put = [&](const char* key, const std::optional<double>& v) {
        if (v) j[key] = *v;
    };
    put("decCrop", t.dec_crop);
    put("decFull", t.dec_full);
    put("delivery", t.delivery);
    put("frameWait", t.frame_wait);
    put("preCrop", t.pre_crop);
    put("preFull", t.pre_full);
    put("preview", t.preview);
    put("runCrop", t.run_crop);
    put("runFull", t.run_full);
    return j;
}

json to_json(const FrameOutput& f) {
    json detections = json::array();
    for (const auto& d : f.detections) detections.push_back(rfdetr::to_json(d));
    json j = json::object();
    j["detections"] = std::move(detections);
    j["frameIdx"] = f.frame_idx;
    j["log"] = f.log;
    if (f.preview_jpeg) j["previewJpeg"] = *f.preview_jpeg;
    j["timestamp"] = f.timestamp;  // "timestamp" < "timings" in byte order
    j["timings"] = to_json(f.timings);
    return j;
}

}  // namespace analysis::run
