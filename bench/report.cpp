/*
 * Formats measured quantities as text and prints the collected rows as an aligned table. Rows are
 * kept in the order they were added, failures among them, and a failure also sets the flag behind
 * all_ran.
 */
#include "report.hpp"

#include <algorithm>
#include <iomanip>

#include "util/number_text.hpp"

namespace bench {

std::string millis(double seconds) { return util::fixed_text(seconds * 1000.0, 1) + " ms"; }
std::string secs(double seconds) { return util::fixed_text(seconds, 2) + " s"; }
// Takes KiB, so 831488 gives "812 MiB".
std::string mib(long kib) { return util::fixed_text(static_cast<double>(kib) / 1024.0, 0) + " MiB"; }

// Leaves met unset, so the row gets no verdict even when judging; the failure shows in the value
// column and through all_ran.
void Report::failed(const std::string& measure, const std::string& why) {
    rows_.push_back(Row{measure, "failed: " + why, "", std::nullopt, "", std::nullopt});
    any_failed_ = true;
}

void Report::print(std::ostream& out, bool judge) const {
    const char* heads[] = {"measure", "value", "reference", "ratio", "target", ""};
    std::vector<std::vector<std::string>> cells;
    cells.push_back({heads, heads + 6});
    for (const Row& r : rows_) {
        std::string verdict;
        // A verdict needs both judge and a row with a target result; otherwise the unnamed sixth
        // column stays blank.
        if (judge && r.met) verdict = *r.met ? "ok" : "MISSED";
        cells.push_back(
            {r.measure, r.value, r.reference, r.ratio ? util::fixed_text(*r.ratio, 2) : "", r.target, verdict});
    }
    // First pass: the widest cell of each column, headings included. The six widths match the six
    // cells built for every line.
    std::vector<std::size_t> width(6, 0);
    for (const auto& line : cells)
        for (std::size_t i = 0; i < line.size(); ++i) width[i] = std::max(width[i], line[i].size());
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t i = 0; i < line.size(); ++i) {
            text += line[i];
            // Pads to the column width plus two, so a 5-character cell in a 9-wide column gets 6
            // spaces.
            if (i + 1 < line.size()) text += std::string(width[i] - line[i].size() + 2, ' ');
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out << text << '\n';
    }
}

}  // namespace bench
