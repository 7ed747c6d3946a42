/*
 * Turns the messages captured during a diagnostic load into a log file and a few short lines for
 * the run's log. finish_diagnostic_load takes the captured messages, writes them all to the file,
 * and passes them to placement_summary, which condenses them in one pass. The results go out
 * through push_diagnostic, the session line first.
 */
#include "analysis/provider/diagnostics.hpp"

#include <optional>
#include <utility>

#include "analysis/provider/diagnostic_lines.hpp"
#include "util/file_io.hpp"
#include "util/unicode_text.hpp"

namespace analysis::provider {

namespace {

struct Group {
    std::string header;
    std::vector<std::pair<std::string, std::uint32_t>> ops;
};

// A header "placed on [CPU]" followed by "  Conv (a)", "  Conv (b)" and "  Relu (c)" becomes
// "[DIAG] placed on [CPU]: Conv×2, Relu×1".
std::string close(const Group& g) {
    if (g.ops.empty()) return "[DIAG] " + g.header;
    std::string line = "[DIAG] " + g.header + ": ";
    for (std::size_t i = 0; i < g.ops.size(); ++i) {
        if (i) line += ", ";
        line += g.ops[i].first + "\u00D7" + std::to_string(g.ops[i].second);
    }
    return line;
}

// The operator name of an indented placement line, if it is one.
std::optional<std::string_view> operator_name(std::string_view raw) {
    // The indentation must be tested on the raw line, since the trim below removes it.
    if (raw.size() < 2 || raw[0] != ' ' || raw[1] != ' ') return std::nullopt;
    std::string_view t = util::trim_unicode_space(raw);
    auto paren = t.find(" (");
    if (paren == std::string_view::npos) return std::nullopt;
    std::string_view name = t.substr(0, paren);
    // An operator name is a single word: "  Conv (a)" gives "Conv", while "  Two words (a)" is no
    // operator line.
    if (name.find(' ') != std::string_view::npos) return std::nullopt;
    return name;
}

}  // namespace

std::string_view level_name(std::uint8_t level) {
    switch (level) {
        case 0: return "Verbose";
        case 1: return "Info";
        case 2: return "Warning";
        case 3: return "Error";
        default: return "Fatal";
    }
}

std::vector<std::string> placement_summary(const std::vector<OrtMessage>& messages) {
    std::vector<std::string> out;
    std::optional<Group> open;
    for (const auto& m : messages) {
        if (m.message.find("placed on [") != std::string::npos) {
            // A new header also ends the group before it, so back-to-back groups stay apart.
            if (open) out.push_back(close(*open));
            open = Group{std::string(util::trim_unicode_space(m.message)), {}};
        } else if (open) {
            if (auto name = operator_name(m.message)) {
                bool counted = false;
                for (auto& [op, n] : open->ops)
                    if (op == *name) ++n, counted = true;
                // New names go to the end, which keeps the operators in order of first appearance.
                if (!counted) open->ops.emplace_back(std::string(*name), 1);
            } else {
                // The first line that is not an operator ends the group and adds no text of its
                // own.
                out.push_back(close(*open));
                open.reset();
            }
        } else if (m.level >= 2) {
            out.push_back("[DIAG] ORT: " + std::string(util::trim_unicode_space(m.message)));
        }
    }
    // The messages may stop inside a group, which would otherwise be lost.
    if (open) out.push_back(close(*open));
    return out;
}

void finish_diagnostic_load(std::string_view label, const std::filesystem::path& cache_dir) {
    std::vector<OrtMessage> captured = verbose_log::take();
    std::filesystem::path log_path = cache_dir / VERBOSE_LOG_FILE;
    std::string text;
    for (std::size_t i = 0; i < captured.size(); ++i) {
        if (i) text += '\n';
        text += std::string(level_name(captured[i].level)) + ' ' + captured[i].location + ' ' + captured[i].message;
    }
    // Replaced whole, never rewritten in place. A failed write is ignored: the session line still
    // names the path.
    (void)util::write_file_replacing(log_path, text);
    push_diagnostic("[DIAG] " + std::string(label) + " session: " + std::to_string(captured.size()) +
                    " ORT log lines written to " + log_path.string());
    std::vector<std::string> summary = placement_summary(captured);
    // Reached when there was neither a placement header nor a warning.
    if (summary.empty()) summary.push_back("[DIAG] ORT logged no node placement (see ort-verbose.log)");
    for (auto& line : summary) push_diagnostic(std::move(line));
}

}  // namespace analysis::provider
