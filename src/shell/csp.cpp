/*
 * Splits the policy at its semicolons, adds the script hashes to the script-src directive and
 * joins the pieces with "; ". A policy without that directive gets no hashes.
 */
#include "shell/csp.hpp"

#include <vector>

namespace shell {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> file_hashes,
                                      std::span<const std::string_view> page_hashes) {
    std::vector<std::string> directives;
    size_t start = 0;
    // start ends one past the size, so the last directive needs no semicolon; empty pieces, as
    // after a trailing one, are dropped.
    while (start <= policy.size()) {
        size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view d = trim(policy.substr(start, end - start));
        if (!d.empty()) directives.emplace_back(d);
        start = end + 1;
    }
    std::string sources;
    for (auto h : file_hashes) sources += " " + std::string(h);
    for (auto h : page_hashes) sources += " " + std::string(h);
    for (auto& d : directives) {
        // The whole first word is compared, so script-src-elem is left alone; without a space the
        // name is the whole directive.
        std::string_view name = std::string_view(d).substr(0, d.find(' '));
        if (name == "script-src") {
            d += sources;
        }
    }
    std::string out;
    for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
    return out;
}

}  // namespace shell
