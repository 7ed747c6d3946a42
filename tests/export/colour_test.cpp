/*
 * Feeds colour tags to ColorPlan::for_source and checks the output tags, the HDR and conversion
 * flags and the codec that follow from them. The transfer tag alone settles whether a row is HDR.
 * HDR rows keep their tags and go to HEVC, while SDR rows end as bt709 in H.264.
 */
#include "export/colour.hpp"

#include <gtest/gtest.h>

using exporter::ColorPlan;
using exporter::OutputCodec;
using exporter::Probe;

TEST(ColorPlan, HdrKeepsTheSourceColoursAndSdrBecomesBt709) {
    struct Case {
        std::optional<std::string> transfer, primaries, matrix;
        std::string want_primaries, want_transfer, want_matrix;
        bool hdr, convert;
    };
    // For HDR, absent primaries and matrix are filled with bt2020 and bt2020nc, but a present
    // "unknown" is kept as it is. For SDR, absent or "unknown" tags ask for no conversion, while
    // one differing tag, such as a bt470bg matrix beside two bt709 tags, is enough to ask for it.
    // Matching is case-sensitive: "SMPTE2084" counts as SDR.
    const Case cases[] = {
        {"smpte2084", "bt2020", "bt2020nc", "bt2020", "smpte2084", "bt2020nc", true, false},
        {"arib-std-b67", std::nullopt, std::nullopt, "bt2020", "arib-std-b67", "bt2020nc", true, false},
        {"hlg", "unknown", "bt709", "unknown", "hlg", "bt709", true, false},
        {"smpte428", std::nullopt, "bt2020c", "bt2020", "smpte428", "bt2020c", true, false},
        {"bt709", "bt709", "bt709", "bt709", "bt709", "bt709", false, false},
        {"smpte170m", "smpte170m", "smpte170m", "bt709", "bt709", "bt709", false, true},
        {"bt709", "bt709", "bt470bg", "bt709", "bt709", "bt709", false, true},
        {"bt2020-10", "bt2020", "bt2020nc", "bt709", "bt709", "bt709", false, true},
        {"bt709", std::nullopt, "unknown", "bt709", "bt709", "bt709", false, false},
        {std::nullopt, std::nullopt, std::nullopt, "bt709", "bt709", "bt709", false, false},
        {"SMPTE2084", std::nullopt, std::nullopt, "bt709", "bt709", "bt709", false, false},
    };
    for (const auto& c : cases) {
        Probe p;
        p.color_transfer = c.transfer;
        p.color_primaries = c.primaries;
        p.color_space = c.matrix;
        // Both metadata values are set on every row, so their absence from an SDR plan shows that
        // the plan dropped them.
        p.master_display = "G(1,2)B(3,4)R(5,6)WP(7,8)L(9,10)";
        p.max_cll = "1000,400";
        auto plan = ColorPlan::for_source(p);
        std::string label = c.transfer.value_or("-") + "/" + c.matrix.value_or("-");
        EXPECT_EQ(plan.primaries, c.want_primaries) << label;
        EXPECT_EQ(plan.transfer, c.want_transfer) << label;
        EXPECT_EQ(plan.matrix, c.want_matrix) << label;
        EXPECT_EQ(plan.hdr, c.hdr) << label;
        EXPECT_EQ(plan.convert_to_bt709, c.convert) << label;
        EXPECT_EQ(plan.codec(), c.hdr ? OutputCodec::Hevc : OutputCodec::H264) << label;
        EXPECT_EQ(plan.master_display.has_value(), c.hdr) << label;
        EXPECT_EQ(plan.max_cll.has_value(), c.hdr) << label;
    }
}
