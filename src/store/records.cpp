/*
 * Converts between SQLite rows, the store's records and JSON. The row readers expect a statement
 * that stands on a row and take columns by position, so they must change together with the select
 * lists in the header. Small typed readers refuse an unfitting value instead of letting SQLite
 * convert it, and one refusal drops the whole record. Incoming frame batches take the other
 * direction: JSON is checked value by value, and the first problem is answered as a text.
 */
#include "store/records.hpp"

#include <limits>

#include "util/utf8.hpp"

namespace store {
namespace {

// Column readers: false when the stored value has a type the field cannot take.
bool text(sqlite3_stmt* r, int col, std::string& out) {
    // The type is checked before the text is fetched, because sqlite3_column_text converts: a
    // stored number 12 would otherwise pass as "12".
    if (sqlite3_column_type(r, col) != SQLITE_TEXT) return false;
    const unsigned char* s = sqlite3_column_text(r, col);
    // Asked for after the text, this is the length of the UTF-8 form. Using it instead of a
    // terminator keeps text with embedded NUL bytes whole.
    int n = sqlite3_column_bytes(r, col);
    const std::string_view bytes(reinterpret_cast<const char*>(s), static_cast<std::size_t>(n));
    // SQLite does not check the encoding of the text it stores, so that is done here.
    if (!util::is_valid_utf8(bytes)) return false;
    // SQLite's buffer lasts only until the statement is stepped, reset or finalized, so the bytes
    // are copied.
    out.assign(bytes);
    return true;
}

// NULL is a valid answer here and gives an empty optional with true; false is left for a value of
// the wrong type or bad UTF-8.
bool opt_text(sqlite3_stmt* r, int col, std::optional<std::string>& out) {
    if (sqlite3_column_type(r, col) == SQLITE_NULL) {
        out.reset();
        return true;
    }
    std::string s;
    if (!text(r, col, s)) return false;
    out = std::move(s);
    return true;
}

bool number(sqlite3_stmt* r, int col, double& out) {
    int t = sqlite3_column_type(r, col);
    if (t != SQLITE_INTEGER && t != SQLITE_FLOAT) return false;
    // SQLite types values, not only columns, so a whole number may arrive as INTEGER. It is
    // widened to double, which is exact up to 2^53.
    out = t == SQLITE_INTEGER ? static_cast<double>(sqlite3_column_int64(r, col)) : sqlite3_column_double(r, col);
    return true;
}

bool opt_number(sqlite3_stmt* r, int col, std::optional<double>& out) {
    if (sqlite3_column_type(r, col) == SQLITE_NULL) {
        out.reset();
        return true;
    }
    double v = 0;
    if (!number(r, col, v)) return false;
    out = v;
    return true;
}

bool integer(sqlite3_stmt* r, int col, std::int64_t& out) {
    // A REAL is refused even when it is whole: 3.0 does not pass as 3.
    if (sqlite3_column_type(r, col) != SQLITE_INTEGER) return false;
    out = sqlite3_column_int64(r, col);
    return true;
}

// NULL counts as false and a nonzero integer as true, so 2 reads as true; text and REAL are
// refused.
bool boolean(sqlite3_stmt* r, int col, bool& out) {
    int t = sqlite3_column_type(r, col);
    if (t == SQLITE_NULL) {
        out = false;
        return true;
    }
    if (t != SQLITE_INTEGER) return false;
    out = sqlite3_column_int64(r, col) != 0;
    return true;
}

// An absent value becomes an explicit null, so its key stays in the object.
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }
json opt(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

std::optional<Project> read_project(sqlite3_stmt* r) {
    Project p;
    // The numbers are positions in PROJECT_COLUMNS, and the chain stops at the first unfit column.
    // Column 6 is computed by the query: with only poi_width NULL it is 0, so has_poi is false.
    if (text(r, 0, p.id) && text(r, 1, p.name) && opt_text(r, 2, p.video_path) &&
        opt_text(r, 3, p.video_original_name) && text(r, 4, p.status) && number(r, 5, p.progress) &&
        boolean(r, 6, p.has_poi) && opt_text(r, 7, p.results_json) && text(r, 8, p.created_at) &&
        text(r, 9, p.updated_at))
        return p;
    return std::nullopt;
}

std::optional<PoiData> read_poi(sqlite3_stmt* r) {
    PoiData p;
    // number does not take NULL, so a row with one of the four values unset gives nullopt, just
    // like one with a wrong type.
    if (number(r, 0, p.x) && number(r, 1, p.y) && number(r, 2, p.width) && number(r, 3, p.height)) return p;
    return std::nullopt;
}

std::optional<EditData> read_edit(sqlite3_stmt* r) {
    EditData e;
    if (text(r, 0, e.project_id) && opt_text(r, 1, e.intervals_json) && opt_text(r, 2, e.source_intervals_json) &&
        text(r, 3, e.created_at) && text(r, 4, e.updated_at))
        return e;
    return std::nullopt;
}

std::optional<FrameResult> read_frame_result(sqlite3_stmt* r) {
    FrameResult f;
    std::int64_t has_ball = 0;
    // This flag goes through integer, not boolean, so a NULL drops the record instead of reading
    // as false. Column 4 is therefore left out of the chain below.
    if (!integer(r, 4, has_ball)) return std::nullopt;
    f.has_ball = has_ball != 0;
    if (integer(r, 0, f.id) && text(r, 1, f.project_id) && integer(r, 2, f.frame_index) && number(r, 3, f.timestamp) &&
        opt_number(r, 5, f.conf) && opt_number(r, 6, f.pos_x) && opt_number(r, 7, f.pos_y) &&
        opt_text(r, 8, f.detections_json) && opt_text(r, 9, f.preview_b64))
        return f;
    return std::nullopt;
}

json to_json(const Project& p) {
    json j = json::object();
    j["id"] = p.id;
    j["name"] = p.name;
    j["video_path"] = opt(p.video_path);
    j["video_original_name"] = opt(p.video_original_name);
    j["status"] = p.status;
    j["progress"] = p.progress;
    j["has_poi"] = p.has_poi;
    // The stored JSON is passed on as a string and not parsed, so a receiver has to parse it a
    // second time.
    j["results_json"] = opt(p.results_json);
    j["created_at"] = p.created_at;
    j["updated_at"] = p.updated_at;
    return j;
}

json to_json(const PoiData& p) {
    json j = json::object();
    j["x"] = p.x;
    j["y"] = p.y;
    j["width"] = p.width;
    j["height"] = p.height;
    return j;
}

json to_json(const EditData& e) {
    json j = json::object();
    j["project_id"] = e.project_id;
    j["intervals_json"] = opt(e.intervals_json);
    j["source_intervals_json"] = opt(e.source_intervals_json);
    j["created_at"] = e.created_at;
    j["updated_at"] = e.updated_at;
    return j;
}

// These keys are in snake case, while decode_frame_result_row reads camelCase ones, so this output
// cannot be fed back to it.
json to_json(const FrameResult& f) {
    json j = json::object();
    j["id"] = f.id;
    j["project_id"] = f.project_id;
    j["frame_index"] = f.frame_index;
    j["timestamp"] = f.timestamp;
    j["has_ball"] = f.has_ball;
    j["conf"] = opt(f.conf);
    j["pos_x"] = opt(f.pos_x);
    j["pos_y"] = opt(f.pos_y);
    j["detections_json"] = opt(f.detections_json);
    j["preview_b64"] = opt(f.preview_b64);
    return j;
}

namespace {

std::string invalid(const json& v, const char* expected) {
    return "invalid type: " + app::describe_json(v) + ", expected " + expected;
}

std::expected<std::int64_t, std::string> as_i64(const json& v) {
    // is_number_integer is also true for unsigned values, which need the range check below. Parsed
    // text gives -5 as signed and 5 as unsigned.
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // 9223372036854775807 still fits; one more would turn negative in the cast and is refused
        // as an invalid value rather than an invalid type.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return std::unexpected("invalid value: " + app::describe_json(v) + ", expected i64");
    }
    return std::unexpected(invalid(v, "i64"));
}

std::expected<double, std::string> as_f64(const json& v) {
    // Integers are taken as well, so a timestamp of 2 becomes 2.0.
    if (v.is_number()) return v.get<double>();
    return std::unexpected(invalid(v, "f64"));
}

std::expected<bool, std::string> as_bool(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    return std::unexpected(invalid(v, "a boolean"));
}

std::expected<std::optional<double>, std::string> as_opt_f64(const json& v) {
    if (v.is_null()) return std::optional<double>();
    auto d = as_f64(v);
    if (!d) return std::unexpected(d.error());
    return std::optional<double>(*d);
}

}  // namespace

std::expected<FrameResultRow, std::string> decode_frame_result_row(const json& value) {
    FrameResultRow row;
    if (value.is_object()) {
        // A DOM parse keeps the last of duplicate keys, so duplicates cannot be told apart here.
        bool have_index = false, have_time = false, have_ball = false;
        // Keys may come in any order and unknown ones are skipped. The three flags tell a missing
        // field from one sent as 0 or false.
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            const json& v = it.value();
            if (key == "frameIndex") {
                auto r = as_i64(v);
                if (!r) return std::unexpected(r.error());
                row.frame_index = *r;
                have_index = true;
            } else if (key == "timestamp") {
                auto r = as_f64(v);
                if (!r) return std::unexpected(r.error());
                row.timestamp = *r;
                have_time = true;
            } else if (key == "hasBall") {
                auto r = as_bool(v);
                if (!r) return std::unexpected(r.error());
                row.has_ball = *r;
                have_ball = true;
            } else if (key == "conf" || key == "posX" || key == "posY") {
                // These three may be absent or null, and both leave the optional empty.
                auto r = as_opt_f64(v);
                if (!r) return std::unexpected(r.error());
                (key == "conf" ? row.conf : key == "posX" ? row.pos_x : row.pos_y) = *r;
            }
        }
        if (!have_index) return std::unexpected(std::string("missing field `frameIndex`"));
        if (!have_time) return std::unexpected(std::string("missing field `timestamp`"));
        if (!have_ball) return std::unexpected(std::string("missing field `hasBall`"));
        return row;
    }
    if (value.is_array()) {
        const std::size_t n = value.size();
        // The positional form has no names to tell what is missing, so optional values must be
        // sent as null: [7, 0.28, true, null, null, null] is frame 7 at 0.28 with a ball and no
        // confidence or position.
        if (n < 6)
            return std::unexpected("invalid length " + std::to_string(n) +
                                   ", expected struct FrameResultRow with 6 elements");
        if (n > 6) return std::unexpected("invalid length " + std::to_string(n) + ", expected fewer elements in array");
        auto index = as_i64(value[0]);
        if (!index) return std::unexpected(index.error());
        auto time = as_f64(value[1]);
        if (!time) return std::unexpected(time.error());
        auto ball = as_bool(value[2]);
        if (!ball) return std::unexpected(ball.error());
        auto conf = as_opt_f64(value[3]);
        if (!conf) return std::unexpected(conf.error());
        auto x = as_opt_f64(value[4]);
        if (!x) return std::unexpected(x.error());
        auto y = as_opt_f64(value[5]);
        if (!y) return std::unexpected(y.error());
        // The values fill the struct in its declared order. Reordering its fields of the same type
        // would swap them here without a compile error.
        return FrameResultRow{*index, *time, *ball, *conf, *x, *y};
    }
    return std::unexpected(invalid(value, "struct FrameResultRow"));
}

}  // namespace store
