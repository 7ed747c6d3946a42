/*
 * Reads a run request from JSON and checks its ranges, giving either a filled record or one error
 * text. Fields looks up raw values, small readers check their types, and further helpers check
 * limits; a failure in any of these throws ReadError, which read_run_request turns into the
 * returned error. Fields are read in a fixed order, so the first bad one decides the message.
 */
#include "analysis/protocol/run_request.hpp"

#include <cmath>

#include "util/number_text.hpp"

namespace analysis {

namespace {

struct ReadError {
    std::string text;
};

constexpr std::uint64_t kMaxStartFrame = std::uint64_t(1) << 53;  // the last exact JSON integer
constexpr double kMaxCoordinate = 1e6;

[[noreturn]] void type_error(const json& v, const std::string& expected) {
    throw ReadError{"invalid type: " + app::describe_json(v) + ", expected " + expected};
}

[[noreturn]] void value_error(const char* key, const std::string& value, const std::string& expected) {
    throw ReadError{std::string("invalid value for `") + key + "`: " + value + ", expected " + expected};
}

// The fields of one record, taken by key from an object or by position from an array.
class Fields {
public:
    // An array must have exactly count elements, so its optional fields still need a place, filled
    // with null. Object keys that no reader asks for are ignored.
    Fields(const json& v, const char* record, std::size_t count) : v_(v) {
        if (v.is_array()) {
            if (v.size() < count)
                throw ReadError{"invalid length " + std::to_string(v.size()) + ", expected struct " + record +
                                " with " + std::to_string(count) + " elements"};
            if (v.size() > count) throw ReadError{"fewer elements in array"};
        } else if (!v.is_object()) {
            type_error(v, std::string("struct ") + record);
        }
    }
    // Null when the field is absent.
    const json* get(std::size_t index, const char* key) const {
        // In range without a check, since the constructor fixed the array's length; callers must
        // keep index below count.
        if (v_.is_array()) return &v_[index];
        auto it = v_.find(key);
        return it == v_.end() ? nullptr : &*it;
    }
    const json& required(std::size_t index, const char* key) const {
        const json* f = get(index, key);
        if (!f) throw ReadError{std::string("missing field `") + key + "`"};
        return *f;
    }
    // Null when absent or null.
    const json* optional(std::size_t index, const char* key) const {
        const json* f = get(index, key);
        return f && !f->is_null() ? f : nullptr;
    }

private:
    // Borrowed: the JSON value must outlive this object and the pointers it hands out.
    const json& v_;
};

double number(const json& v) {
    if (!v.is_number()) type_error(v, "f64");
    return v.get<double>();
}

std::uint64_t unsigned_integer(const json& v) {
    // Tested first because is_number_integer is also true for unsigned values, and those above the
    // signed 64-bit maximum would not survive the signed read below.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) {
        if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
        throw ReadError{"invalid value: integer `" + std::to_string(v.get<std::int64_t>()) + "`, expected u64"};
    }
    // Reached by floating-point numbers too, so 5.0 is rejected although it is whole.
    type_error(v, "u64");
}

bool boolean(const json& v) {
    if (!v.is_boolean()) type_error(v, "a boolean");
    return v.get<bool>();
}

std::string text(const json& v) {
    if (!v.is_string()) type_error(v, "a string");
    return v.get<std::string>();
}

double finite(const char* key, double v) {
    if (!std::isfinite(v)) value_error(key, util::number_text(v), "a finite number");
    return v;
}

double not_negative(const char* key, double v) {
    // The negated form also rejects NaN, for which a plain v < 0 would be false.
    if (!(std::isfinite(v) && v >= 0)) value_error(key, util::number_text(v), "a finite number not below 0");
    return v;
}

// Accepts both {"x":3,"y":4} and [3,4].
geometry::Point point(const json& v) {
    Fields f(v, "Point", 2);
    auto coordinate = [](const char* key, double c) {
        if (!(std::isfinite(c) && std::abs(c) <= kMaxCoordinate))
            value_error(key, util::number_text(c), "a finite number from -1000000 to 1000000");
        return c;
    };
    double x = coordinate("x", number(f.required(0, "x")));
    double y = coordinate("y", number(f.required(1, "y")));
    return {x, y};
}

run::RunRequest request(const json& v) {
    // The count and the positions 0 to 16 below describe the array form together; a new field
    // needs its own index and a higher count.
    Fields f(v, "RunRequest", 17);
    run::RunRequest r;
    r.video_path = text(f.required(0, "videoPath"));
    // Sampling times lie in the video; a start far below 0 would have the first frame stand in
    // for an endless stretch of times (or for ever, once the step no longer moves the time).
    r.start_time = not_negative("startTime", number(f.required(1, "startTime")));
    r.start_frame = unsigned_integer(f.required(2, "startFrame"));
    // The limit itself is accepted: 2^53 passes and 2^53 + 1 fails.
    if (r.start_frame > kMaxStartFrame)
        value_error("startFrame", std::to_string(r.start_frame), "an integer from 0 to 9007199254740992");
    r.target_fps = number(f.required(3, "targetFps"));
    // Zero is excluded as well as negatives, so a step of 1 / target_fps is always finite and
    // positive, and at least 0.001 s.
    if (!(std::isfinite(r.target_fps) && r.target_fps > 0 && r.target_fps <= 1000))
        value_error("targetFps", util::number_text(r.target_fps), "a finite number above 0 and at most 1000");
    // Only finiteness is checked, so zero and negative durations get through to the caller.
    r.duration_sec = finite("durationSec", number(f.required(4, "durationSec")));
    // A missing or null polygon leaves the optional unset, whereas an empty array sets it to an
    // empty list. No minimum number of points is enforced here.
    if (const json* poly = f.optional(5, "areaPolygon")) {
        if (!poly->is_array()) type_error(*poly, "a sequence");
        std::vector<geometry::Point> points;
        points.reserve(poly->size());
        for (const auto& p : *poly) points.push_back(point(p));
        r.area_polygon = std::move(points);
    }
    r.draw_preview = boolean(f.required(6, "drawPreview"));
    r.crop_only_with_roi = boolean(f.required(7, "cropOnlyWithRoi"));
    r.idle_sampling = boolean(f.required(8, "idleSampling"));
    r.idle_window_sec = not_negative("idleWindowSec", number(f.required(9, "idleWindowSec")));
    r.idle_stride = number(f.required(10, "idleStride"));
    // Needs no isfinite test: NaN fails both comparisons and infinity fails the upper one.
    // Fractions such as 1.5 are allowed.
    if (!(r.idle_stride >= 1 && r.idle_stride <= 64))
        value_error("idleStride", util::number_text(r.idle_stride), "a number from 1 to 64");
    r.idle_ignore_static = boolean(f.required(11, "idleIgnoreStatic"));
    r.idle_keep_alive_sec = not_negative("idleKeepAliveSec", number(f.required(12, "idleKeepAliveSec")));
    // Not limited to 0..1: any finite value is accepted.
    r.idle_hit_min_conf = finite("idleHitMinConf", number(f.required(13, "idleHitMinConf")));
    // The optional fields come last and keep their unset state when absent or null; a value of the
    // wrong type is still an error.
    if (const json* t = f.optional(14, "title")) r.title = text(*t);
    if (const json* t = f.optional(15, "totalFrames")) r.total_frames = unsigned_integer(*t);
    if (const json* p = f.optional(16, "projectId")) r.project_id = text(*p);
    return r;
}

}  // namespace

namespace run {
std::expected<RunRequest, std::string> read_run_request(const json& value) {
    try {
        return request(value);
    } catch (const ReadError& e) {
        return std::unexpected(e.text);
    }
}
}  // namespace run

}  // namespace analysis
