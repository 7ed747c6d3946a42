#include "velvideo/proxy_http.hpp"

#include <algorithm>
#include <vector>

#include "velvideo/ascii.hpp"

namespace velvideo {
namespace {

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Methods and header names are held to this set. It has no space, tab or colon, which is how
// is_token refuses a folded line or a space before the colon.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 407: return "Proxy Authentication Required";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        default: return "Unknown";
    }
}

}  // namespace

std::optional<RequestHead> parse_request_head(std::string_view head) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        const auto nl = head.find('\n');
        auto line = head.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // Must come before the next step: npos + 1 is 0, so nothing would be removed and the loop
        // would not end.
        if (nl == std::string_view::npos) break;
        head.remove_prefix(nl + 1);
    }
    if (lines.empty()) return std::nullopt;

    RequestHead out;
    const std::string_view request_line = lines.front();
    const auto sp1 = request_line.find(' ');
    // A missing first space is passed on as npos, so the one test below covers both. In "GET /a
    // HTTP/1.1" the spaces are at 3 and 6; a third space refuses the line.
    const auto sp2 = sp1 == std::string_view::npos ? sp1 : request_line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || request_line.find(' ', sp2 + 1) != std::string_view::npos) return std::nullopt;
    out.method = request_line.substr(0, sp1);
    out.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
    out.version = request_line.substr(sp2 + 1);
    if (!is_token(out.method) || out.target.empty() || (out.version != "HTTP/1.1" && out.version != "HTTP/1.0"))
        return std::nullopt;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters.
    const bool control = std::any_of(out.target.begin(), out.target.end(),
                                     [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
    if (control) return std::nullopt;

    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto line = lines[i];
        const auto colon = line.find(':');
        // No folded continuation lines, no white space before the colon.
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return std::nullopt;
        out.headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_ows(line.substr(colon + 1))));
    }
    return out;
}

// The view points into headers and is good only while they stay unchanged. A header with an empty
// value gives an empty view, not none.
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (iequals(key, name)) return std::string_view(value);
    return std::nullopt;
}

// Entries are compared whole: "close, TE" holds "close", but "closed" does not.
bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (iequals(trim_ows(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

bool keeps_alive(const RequestHead& head) {
    const auto connection = header_value(head.headers, "Connection").value_or("");
    if (head.version == "HTTP/1.0") return has_token(connection, "keep-alive");
    return !has_token(connection, "close");
}

std::string response_head(const Response& response, bool keep_alive, bool http10) {
    std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    const bool bodiless = response.status == 204 || response.status == 304 || response.status < 200;
    if (!bodiless && !header_value(response.headers, "Content-Length"))
        out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    if (!keep_alive) out += "Connection: close\r\n";
    else if (http10) out += "Connection: keep-alive\r\n";
    out += "\r\n";
    return out;
}

}  // namespace velvideo
