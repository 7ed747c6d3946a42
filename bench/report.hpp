#pragma once
// The benchmark table: one row per measure, with its reference taken in the same run.
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bench {

struct Row {
    std::string measure;
    std::string value;      // what was measured, with its unit
    std::string reference;  // what it is compared with
    std::optional<double> ratio;
    std::string target;  // e.g. "<= 1.50"; empty when the row only informs
    std::optional<bool> met;
};

class Report {
public:
    void add(Row row) { rows_.push_back(std::move(row)); }
    // A row that says why a measure could not be taken.
    void failed(const std::string& measure, const std::string& why);
    void print(std::ostream& out, bool judge) const;
    bool all_ran() const { return !any_failed_; }

private:
    std::vector<Row> rows_;
    bool any_failed_ = false;
};

// "12.3 ms", "4.56 s", "812 MiB".
std::string millis(double seconds);
std::string secs(double seconds);
std::string mib(long kib);

}  // namespace bench
