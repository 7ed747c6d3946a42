/*
 * Parses version text into numbers and pre-release identifiers, and ranks two parsed versions. The
 * parser cuts the text at its separators and refuses it at the first part that breaks a rule. The
 * ordering relies on that strictness: it compares numeric identifiers as strings, which works only
 * without leading zeros.
 */
#include "updater/semver.hpp"

#include <charconv>

namespace updater {

namespace {

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool identifier_chars(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

// Gives nothing for "01" and for values above 18446744073709551615, where from_chars reports out
// of range; "0" alone passes.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Keeps empty parts, so "a..b" gives three and empty text gives one; that is how "1.2.3-" comes to
// be refused. The views point into s.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    v.text = std::string(text);
    std::string_view rest = text;
    // Build metadata is cut first because it may itself hold a dash: cutting "1.2.3+a-b" at the
    // dash first would leave "1.2.3+a" as the core.
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto id : split(rest.substr(plus + 1), '.'))
            if (!identifier_chars(id)) return std::nullopt;
        rest = rest.substr(0, plus);
    }
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto id : split(rest.substr(dash + 1), '.')) {
            if (!identifier_chars(id) || (all_digits(id) && !number(id))) return std::nullopt;
            v.pre.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split(rest, '.');
    if (core.size() != 3) return std::nullopt;
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; i++) {
        auto n = number(core[i]);
        if (!n) return std::nullopt;
        *parts[i] = *n;
    }
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
    if (int c = cmp(a.major, b.major)) return c;
    if (int c = cmp(a.minor, b.minor)) return c;
    if (int c = cmp(a.patch, b.patch)) return c;
    // A release ranks above its pre-releases.
    if (a.pre.empty() || b.pre.empty()) return a.pre.empty() == b.pre.empty() ? 0 : a.pre.empty() ? 1 : -1;
    for (size_t i = 0; i < a.pre.size() && i < b.pre.size(); i++) {
        const std::string& x = a.pre[i];
        const std::string& y = b.pre[i];
        bool xn = all_digits(x), yn = all_digits(y);
        // "9" against "10" is settled by length, 1 against 2; equal lengths then compare digit by
        // digit.
        if (xn && yn) {
            if (int c = cmp(x.size(), y.size())) return c;  // no leading zeros: longer is larger
            if (int c = x.compare(y)) return c < 0 ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1;  // numeric identifiers rank below alphanumeric ones
        } else if (int c = x.compare(y)) {
            return c < 0 ? -1 : 1;
        }
    }
    // The shared identifiers are all equal here, so the longer list wins: 1.0.0-alpha ranks below
    // 1.0.0-alpha.1.
    return cmp(a.pre.size(), b.pre.size());
}

}  // namespace updater
