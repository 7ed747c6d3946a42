/*
 * Pins the exact JSON text written for detections, timings and whole frames. Each value is built
 * by a to_json overload, dumped to text and compared with a golden string, so a change of key
 * name, key order or number format fails here. Unset optionals must leave their key out instead of
 * writing null.
 */
#include "analysis/protocol/frame_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using analysis::geometry::Pass;
using analysis::rfdetr::Detection;
using namespace analysis::run;

std::string text(const json& v) { return app::dump_json(v); }

// Key order of a written object, read back from its text.
std::vector<std::string> keys_of(const std::string& object_text) {
    std::vector<std::string> keys;
    // This json type keeps keys in the order they were read, so the list shows the order in the
    // text.
    const json parsed = json::parse(object_text);
    for (const auto& [k, v] : parsed.items()) keys.push_back(k);
    return keys;
}

TEST(FrameRecords, WriterGoldens) {
    Detection full{320, 300, 94, 0.75, 315, 285, 325, 295, Pass::Full};
    Detection unset{1, 2, 3, 0.5, 0, 1, 2, 3, std::nullopt};
    Timings only_run;
    only_run.run_full = 12.5;
    // Nine different values, so two swapped fields would show up in the golden text.
    Timings all{1, 2, 3, 4, 5, 6, 7, 8, 9};
    FrameOutput with_preview{22, 1.5, {full}, only_run, "line", "AAAA"};
    FrameOutput without{23, 2.0, {}, Timings{}, "skip", std::nullopt};

    struct Case {
        const char* name;
        json value;
        std::string golden;
    };
    const Case cases[] = {
        {"detection with pass", analysis::rfdetr::to_json(full),
         R"({"area":94.0,"conf":0.75,"cx":320.0,"cy":300.0,"pass":"full","x1":315.0,"x2":325.0,"y1":285.0,"y2":295.0})"},
        {"detection without pass", analysis::rfdetr::to_json(unset),
         R"({"area":3.0,"conf":0.5,"cx":1.0,"cy":2.0,"x1":0.0,"x2":2.0,"y1":1.0,"y2":3.0})"},
        {"timings with only runFull", to_json(only_run), R"({"runFull":12.5})"},
        {"empty timings", to_json(Timings{}), "{}"},
        {"all timings", to_json(all),
         R"({"decCrop":7.0,"decFull":4.0,"delivery":9.0,"frameWait":1.0,"preCrop":5.0,"preFull":2.0,"preview":8.0,"runCrop":6.0,"runFull":3.0})"},
        {"frame with preview", to_json(with_preview),
         R"({"detections":[{"area":94.0,"conf":0.75,"cx":320.0,"cy":300.0,"pass":"full","x1":315.0,"x2":325.0,"y1":285.0,"y2":295.0}],"frameIdx":22,"log":"line","previewJpeg":"AAAA","timestamp":1.5,"timings":{"runFull":12.5}})"},
        {"frame without preview", to_json(without),
         R"({"detections":[],"frameIdx":23,"log":"skip","timestamp":2.0,"timings":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(c.value), c.golden) << c.name;
        auto keys = keys_of(c.golden);
        // Only the outermost keys are checked for order here; those of nested objects are held by
        // the exact comparison above.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << c.name;
    }
}

}  // namespace
