/*
 * Turns ffprobe's JSON into two optional texts, the mastering display and the content light level.
 * parse_hdr10_side_data walks down to the side data list of the first frame and picks out entries
 * by their type text, and the helpers read the numbers in them. A missing or mistyped piece makes
 * the value absent instead of raising an error, and one value can be present without the other.
 */
#include "export/hdr10.hpp"

#include <array>

#include "app/json.hpp"
#include "export/numbers.hpp"
#include "util/number_text.hpp"

namespace exporter {

namespace {

// A chromaticity or luminance: a fraction or decimal text, or a JSON number as it is.
std::optional<double> side_data_number(const json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end()) return std::nullopt;
    if (it->is_number()) return it->get<double>();
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        // Text without a slash gives no fraction, so a plain decimal falls through to
        // parse_decimal.
        if (auto f = parse_fraction(text)) return f;
        return util::parse_decimal(text);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> light_level(const json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

std::optional<std::string> mastering_display(const json& entry) {
    static constexpr std::array<const char*, 10> keys = {
        "green_x", "green_y",       "blue_x",        "blue_y",        "red_x",
        "red_y",   "white_point_x", "white_point_y", "max_luminance", "min_luminance"};
    std::array<std::uint64_t, 10> v{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto n = side_data_number(entry, keys[i]);
        if (!n) return std::nullopt;
        // The eight coordinates are counted in steps of 1/50000, the two luminances in steps of
        // 1/10000. So "13250/50000" reads as 0.265 and gives 13250 again, and a luminance of 1000
        // gives 10000000.
        v[i] = round_to_u64(*n * (i < 8 ? 50000.0 : 10000.0));
    }
    auto s = [&](std::size_t i) { return std::to_string(v[i]); };
    return "G(" + s(0) + "," + s(1) + ")B(" + s(2) + "," + s(3) + ")R(" + s(4) + "," + s(5) + ")WP(" + s(6) + "," +
           s(7) + ")L(" + s(8) + "," + s(9) + ")";
}

}  // namespace

std::pair<std::optional<std::string>, std::optional<std::string>> parse_hdr10_side_data(std::string_view text) {
    std::optional<std::string> master, cll;
    // With exceptions turned off, malformed text comes back as a discarded value.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return {};
    auto frames = root.find("frames");
    if (frames == root.end() || !frames->is_array() || frames->empty()) return {};
    const json& first = (*frames)[0];
    if (!first.is_object()) return {};
    auto list = first.find("side_data_list");
    if (list == first.end() || !list->is_array()) return {};
    for (const json& entry : *list) {
        if (!entry.is_object()) continue;
        auto type = entry.find("side_data_type");
        if (type == entry.end() || !type->is_string()) continue;
        const auto& name = type->get_ref<const std::string&>();
        if (name == "Content light level metadata") {
            auto content = light_level(entry, "max_content");
            auto average = light_level(entry, "max_average");
            if (content && average) cll = std::to_string(*content) + "," + std::to_string(*average);
        } else if (name == "Mastering display metadata") {
            // A later complete entry replaces an earlier one; an incomplete one leaves the earlier
            // value standing.
            if (auto m = mastering_display(entry)) master = std::move(m);
        }
    }
    return {master, cll};
}

}  // namespace exporter
