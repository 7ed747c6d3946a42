/*
 * Takes a project's stored intervals from text to the list of segments to export. The two loaders
 * pass the application's paths on to the store, parse_intervals turns the text into numbers, and
 * select_intervals picks from them by index. Parsing and selecting each give a complete list or an
 * error, never a partial list.
 */
#include "export/intervals.hpp"

#include "app/json.hpp"
#include "store/export_inputs.hpp"

namespace exporter {

namespace {

// Thrown and caught within parse_intervals, so a wrong shape and a syntax error reach the caller
// as returned text with the same prefix.
struct ShapeError {
    std::string text;
};

double number_member(const json& element, const char* key, std::size_t index) {
    auto it = element.find(key);
    std::string where = " in element " + std::to_string(index);
    if (it == element.end()) throw ShapeError{"missing field `" + std::string(key) + "`" + where};
    if (!it->is_number())
        throw ShapeError{"invalid type: " + std::string(it->type_name()) + ", expected f64 for `" + key + "`" + where};
    // Whole numbers are accepted as well: 3 is read as 3.0.
    return it->get<double>();
}

}  // namespace

std::expected<std::string, std::string> load_intervals_json(const app::AppHandle& app, const std::string& project_id) {
    return store::read_saved_intervals(app.paths, project_id);
}

std::expected<std::string, std::string> load_project_video_path(const app::AppHandle& app,
                                                                const std::string& project_id) {
    return store::read_video_path(app.paths, project_id);
}

std::expected<std::vector<VideoInterval>, std::string> parse_intervals(std::string_view text) {
    try {
        json root = json::parse(text);
        if (!root.is_array())
            throw ShapeError{"invalid type: " + std::string(root.type_name()) + ", expected a sequence"};
        std::vector<VideoInterval> out;
        for (std::size_t i = 0; i < root.size(); ++i) {
            const json& e = root[i];
            if (!e.is_object())
                throw ShapeError{"invalid type: " + std::string(e.type_name()) + ", expected struct Raw in element " +
                                 std::to_string(i)};
            // Braces evaluate left to right, so when both members are bad the error names "start".
            out.push_back({number_member(e, "start", i), number_member(e, "end", i)});
        }
        return out;
    } catch (const json::exception& e) {
        return std::unexpected("Invalid intervals JSON: " + std::string(e.what()));
    } catch (const ShapeError& e) {
        return std::unexpected("Invalid intervals JSON: " + e.text);
    }
}

std::expected<std::vector<VideoInterval>, std::string> select_intervals(
    const std::vector<VideoInterval>& intervals, const std::optional<std::vector<std::size_t>>& selected) {
    std::vector<VideoInterval> out;
    if (!selected) {
        out = intervals;
    } else {
        // Checks every index before copying. With three intervals, 2 is the highest valid index
        // and 3 is an error.
        for (std::size_t index : *selected)
            if (index >= intervals.size())
                return std::unexpected("selected index " + std::to_string(index) + " is out of range for " +
                                       std::to_string(intervals.size()) + " intervals");
        for (std::size_t index : *selected) out.push_back(intervals[index]);
    }
    // Reached with an empty saved list, or with a selection that is present but empty; an empty
    // selection doesn't mean all intervals.
    if (out.empty()) return std::unexpected(std::string(ZERO_SEGMENTS));
    return out;
}

}  // namespace exporter
