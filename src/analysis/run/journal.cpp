/*
 * Turns a project's JSON Lines file into one digest object. The read function opens the file whose
 * name path builds from file_stem, walks it line by line and collects the header, the frames and
 * the closing object as it meets them. The digest is put together only after the loop, and calls
 * share no state.
 */
#include "analysis/run/journal.hpp"

#include <fstream>

#include "util/utf8.hpp"

namespace analysis::journal {
namespace fs = std::filesystem;

namespace {

bool kept(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

json member_or_null(const json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? json(nullptr) : *it;
}

}  // namespace

std::string file_stem(const std::string& project_id) {
    std::string out;
    // For example "a/é" becomes "a__": the slash gives one "_", the first byte of "é" (C3) gives
    // another, and its second byte (A9) is a continuation byte and gives nothing.
    for (unsigned char c : project_id) {
        if (kept(c)) out += static_cast<char>(c);
        else if ((c & 0xC0) != 0x80) out += '_';  // one "_" per character: continuation bytes add none
    }
    return out;
}

fs::path path(const fs::path& dir, const std::string& project_id) {
    return dir / "journal" / (file_stem(project_id) + ".jsonl");
}

std::optional<json> read(const fs::path& dir, const std::string& project_id) {
    std::ifstream in(path(dir, project_id), std::ios::binary);
    if (!in) return std::nullopt;
    std::optional<json> header;
    json frames = json::array();
    json end = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!util::is_valid_utf8(line)) break;
        // With exceptions off, broken JSON yields a discarded value, which is not an object, so a
        // half-written line is skipped by the next check.
        json value = json::parse(line, nullptr, false);
        if (!value.is_object()) continue;
        auto type = value.find("type");
        if (type == value.end() || !type->is_string()) continue;
        const std::string& kind = type->get_ref<const std::string&>();
        if (kind == "header") {
            // kind refers into value, so it must not be read after this move. A later header
            // replaces an earlier one.
            header = std::move(value);
        } else if (kind == "results") {
            // Frames are joined in file order: lines with 3 and 2 frames give one array of 5.
            auto list = value.find("frames");
            if (list != value.end() && list->is_array())
                for (auto& frame : *list) frames.push_back(std::move(frame));
        } else {
            // Each remaining type lands here and the last one wins; without one, end stays null.
            end = std::move(value);
        }
    }
    if (!header) return std::nullopt;
    json digest = json::object();
    digest["startFrame"] = member_or_null(*header, "startFrame");
    digest["startTime"] = member_or_null(*header, "startTime");
    digest["frames"] = std::move(frames);
    digest["end"] = std::move(end);
    return digest;
}

}  // namespace analysis::journal
