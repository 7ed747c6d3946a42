/*
 * Feeds hand-written JSON in the shape of ffprobe's frame output to parse_hdr10_side_data and
 * compares the two optional strings it returns, one for the mastering display and one for the
 * content light level. No program or file is needed. The two results are judged separately, so one
 * may be present while the other is missing.
 */
#include "export/hdr10.hpp"

#include <gtest/gtest.h>

using exporter::parse_hdr10_side_data;

TEST(Hdr10SideData, ReadsMasteringDisplayAndContentLight) {
    // The numerators come back unchanged in the expected text because the denominators equal the
    // output's own units. The text has no outer braces, so the case that uses it adds them and can
    // append a second entry.
    const std::string mastering_fractions =
        R"("side_data_type":"Mastering display metadata","red_x":"34000/50000","red_y":"16000/50000",
           "green_x":"13250/50000","green_y":"34500/50000","blue_x":"7500/50000","blue_y":"3000/50000",
           "white_point_x":"15635/50000","white_point_y":"16450/50000","max_luminance":"10000000/10000",
           "min_luminance":"50/10000")";
    auto frame = [](const std::string& entries) { return R"({"frames":[{"side_data_list":[)" + entries + "]}]}"; };
    // Only green_x varies, and it is pasted in raw, so the caller also picks its JSON type: 0.68
    // is a number, the quoted form a string, true a boolean. The fixed luminances 1000 and 0.005
    // become 10000000 and 50.
    auto chroma = [&](const std::string& green_x) {
        return frame(R"({"side_data_type":"Mastering display metadata","green_x":)" + green_x +
                     R"(,"green_y":0,"blue_x":0,"blue_y":0,"red_x":0,"red_y":0,"white_point_x":0,
                        "white_point_y":0,"max_luminance":1000,"min_luminance":0.005})");
    };
    // A nullopt means the parser must give nothing for that part, not an empty string.
    struct Case {
        std::string text;
        std::optional<std::string> master, cll;
    };
    // Chroma is scaled by 50000 and rounded: 0.68 gives 34000, 0.000005 gives 0.25 and so 0,
    // 0.00001 gives 0.5 and so 1. Negative values end at 0 and huge ones at the largest 64-bit
    // number. Primaries are matched by name, so the second case keeps its swapped colours. Light
    // levels are stricter: a string, 1000.0 or a negative number drops the whole entry.
    const Case cases[] = {
        {frame("{" + mastering_fractions + R"(},{"side_data_type":"Content light level metadata",
               "max_content":1000,"max_average":400})"),
         "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)", "1000,400"},
        {frame(R"({"side_data_type":"Mastering display metadata","green_x":"34000/50000","green_y":"16000/50000",
                   "blue_x":"13250/50000","blue_y":"34500/50000","red_x":"7500/50000","red_y":"3000/50000",
                   "white_point_x":"15635/50000","white_point_y":"16450/50000","max_luminance":"10000000/10000",
                   "min_luminance":"50/10000"})"),
         "G(34000,16000)B(13250,34500)R(7500,3000)WP(15635,16450)L(10000000,50)", std::nullopt},
        {frame(R"({"side_data_type":"Mastering display metadata","green_x":"1/2","green_y":0,"blue_x":0,
                   "blue_y":0,"red_x":0,"red_y":0,"white_point_x":0,"white_point_y":0,"max_luminance":1})"),
         std::nullopt, std::nullopt},  // min_luminance missing
        {chroma("0.68"), "G(34000,0)B(0,0)R(0,0)WP(0,0)L(10000000,50)", std::nullopt},
        {chroma("\"0.68\""), "G(34000,0)B(0,0)R(0,0)WP(0,0)L(10000000,50)", std::nullopt},
        {chroma("0.000005"), "G(0,0)B(0,0)R(0,0)WP(0,0)L(10000000,50)", std::nullopt},
        {chroma("0.00001"), "G(1,0)B(0,0)R(0,0)WP(0,0)L(10000000,50)", std::nullopt},
        {chroma("-1"), "G(0,0)B(0,0)R(0,0)WP(0,0)L(10000000,50)", std::nullopt},
        {chroma("1e300"), "G(18446744073709551615,0)B(0,0)R(0,0)WP(0,0)L(10000000,50)", std::nullopt},
        {chroma("true"), std::nullopt, std::nullopt},
        {chroma("\"abc\""), std::nullopt, std::nullopt},
        {frame(R"({"side_data_type":"Content light level metadata","max_content":1000,"max_average":"400"})"),
         std::nullopt, std::nullopt},
        {frame(R"({"side_data_type":"Content light level metadata","max_content":1000.0,"max_average":400})"),
         std::nullopt, std::nullopt},
        {frame(R"({"side_data_type":"Content light level metadata","max_content":-5,"max_average":400})"), std::nullopt,
         std::nullopt},
        {frame(R"({"side_data_type":"Content light level metadata","max_content":1,"max_average":2},
                  {"side_data_type":"Content light level metadata","max_content":3,"max_average":4},
                  {"side_data_type":"Content light level metadata","max_content":5})"),
         std::nullopt, "3,4"},  // a later good entry replaces, an incomplete one leaves it
        {frame(R"({"max_content":1,"max_average":2},{"side_data_type":7})"), std::nullopt, std::nullopt},
        {R"({"frames":[{"side_data_list":[]},{"side_data_list":[{"side_data_type":"Content light level metadata",
             "max_content":1,"max_average":2}]}]})",
         std::nullopt, std::nullopt},  // only the first frame counts
        {R"({"frames":[]})", std::nullopt, std::nullopt},
        {R"({"frames":[{"side_data_list":{}}]})", std::nullopt, std::nullopt},
        {"not json", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // There is no error channel: broken or empty text must come back as two empty optionals,
        // without an exception.
        auto [master, cll] = parse_hdr10_side_data(c.text);
        // EXPECT rather than ASSERT lets the remaining cases run, and the printed text tells which
        // one failed.
        EXPECT_EQ(master, c.master) << c.text;
        EXPECT_EQ(cll, c.cll) << c.text;
    }
}
