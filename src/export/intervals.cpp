#include "export/intervals.hpp"

#include "app/json.hpp"
#include "export/text.hpp"
#include "store/db.hpp"

namespace exporter {

namespace {

struct QueryTexts {
    const char* sql;
    const char* column;
    const char* query_failed;  // binding or starting the query
    std::string no_row;
    const char* read_failed;
    const char* null_value;
};

struct Connection {
    sqlite3* conn = nullptr;
    ~Connection() { sqlite3_close(conn); }
};

const char* column_type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_BLOB: return "Blob";
        default: return "Text";
    }
}

// One read of one text column of the first row, on a connection of its own.
std::expected<std::string, std::string> read_one(const app::AppHandle& app, const std::string& project_id,
                                                 const QueryTexts& t) {
    if (app.paths.data_dir.empty())
        return std::unexpected(std::string("Failed to resolve app data dir: no data directory is known"));
    auto opened = store::open_connection(app.paths.data_dir / "velmora.db");
    if (!opened) return std::unexpected("Failed to open database: " + opened.error());
    Connection c{*opened};
    auto stmt = store::prepare(c.conn, t.sql);
    if (!stmt) return std::unexpected("Failed to prepare query: " + stmt.error());
    if (sqlite3_bind_text64(stmt->get(), 1, project_id.data(), project_id.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        return std::unexpected(t.query_failed + store::last_error(c.conn));
    int rc = stmt->step();
    if (rc == SQLITE_DONE) return std::unexpected(t.no_row);
    if (rc != SQLITE_ROW) return std::unexpected("Failed to read row: " + store::last_error(c.conn));
    int type = sqlite3_column_type(stmt->get(), 0);
    if (type == SQLITE_NULL) return std::unexpected(std::string(t.null_value));
    std::string where = std::string(" at index: 0, name: ") + t.column;
    if (type != SQLITE_TEXT)
        return std::unexpected(t.read_failed + std::string("Invalid column type ") + column_type_name(type) + where);
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt->get(), 0));
    std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt->get(), 0)));
    if (!util::is_valid_utf8(text)) return std::unexpected(t.read_failed + std::string("Invalid UTF-8 text") + where);
    return text;
}

struct ShapeError {
    std::string text;
};

double number_member(const json& element, const char* key, std::size_t index) {
    auto it = element.find(key);
    std::string where = " in element " + std::to_string(index);
    if (it == element.end()) throw ShapeError{"missing field `" + std::string(key) + "`" + where};
    if (!it->is_number())
        throw ShapeError{"invalid type: " + std::string(it->type_name()) + ", expected f64 for `" + key + "`" + where};
    return it->get<double>();
}

}  // namespace

std::expected<std::string, std::string> load_intervals_json(const app::AppHandle& app, const std::string& project_id) {
    return read_one(app, project_id,
                    {"SELECT intervals_json FROM project_edits WHERE project_id = ?1", "intervals_json",
                     "Failed to query intervals: ", "No project_edits row for this project; nothing to export.",
                     "Failed to read intervals_json: ", "project_edits row has no intervals_json"});
}

std::expected<std::string, std::string> load_project_video_path(const app::AppHandle& app,
                                                                const std::string& project_id) {
    return read_one(app, project_id,
                    {"SELECT video_path FROM projects WHERE id = ?1", "video_path", "Failed to query project: ",
                     "Project " + project_id + " not found", "Failed to read video_path: ",
                     "Project has no video_path; run the analysis first."});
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
        for (std::size_t index : *selected)
            if (index >= intervals.size())
                return std::unexpected("selected index " + std::to_string(index) + " is out of range for " +
                                       std::to_string(intervals.size()) + " intervals");
        for (std::size_t index : *selected) out.push_back(intervals[index]);
    }
    if (out.empty()) return std::unexpected(std::string(ZERO_SEGMENTS));
    return out;
}

}  // namespace exporter
