#include "analysis/protocol/run_request.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using analysis::run::read_run_request;

json full_request() {
    json r = json::object();
    r["videoPath"] = "/videos/match.mp4";
    r["startTime"] = 1.5;
    r["startFrame"] = 7;
    r["targetFps"] = 15;
    r["durationSec"] = 60.25;
    r["areaPolygon"] = json::array(
        {{{"x", 100}, {"y", 200}}, {{"x", 540}, {"y", 200}}, {{"x", 540}, {"y", 400}}, {{"x", 100.5}, {"y", 400}}});
    r["drawPreview"] = true;
    r["cropOnlyWithRoi"] = false;
    r["idleSampling"] = true;
    r["idleWindowSec"] = 2.0;
    r["idleStride"] = 5;
    r["idleIgnoreStatic"] = true;
    r["idleKeepAliveSec"] = 3.5;
    r["idleHitMinConf"] = 0.6;
    r["title"] = "Finale";
    r["totalFrames"] = 900;
    r["projectId"] = "p-1";
    return r;
}

// Drops the keys and keeps the values in insertion order, which gives the positional form of the
// record.
json as_array(const json& object) {
    json a = json::array();
    for (const auto& [k, v] : object.items()) a.push_back(v);
    return a;
}

TEST(RunRequest, ReadsEveryFieldOfTheFullRequestFromObjectAndArray) {
    // Both forms must give the same result, so one set of expectations serves for the two.
    for (const json& input : {full_request(), as_array(full_request())}) {
        auto r = read_run_request(input);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->video_path, "/videos/match.mp4");
        EXPECT_EQ(r->start_time, 1.5);
        // Unlike targetFps below, this field takes only integers; a case further down shows 3.0
        // being refused.
        EXPECT_EQ(r->start_frame, 7u);
        EXPECT_EQ(r->target_fps, 15.0) << "an integer reads as a number";
        EXPECT_EQ(r->duration_sec, 60.25);
        ASSERT_TRUE(r->area_polygon);
        ASSERT_EQ(r->area_polygon->size(), 4u);
        EXPECT_EQ((*r->area_polygon)[3].x, 100.5);
        EXPECT_EQ((*r->area_polygon)[1].y, 200.0);
        EXPECT_TRUE(r->draw_preview);
        EXPECT_FALSE(r->crop_only_with_roi);
        EXPECT_TRUE(r->idle_sampling);
        EXPECT_EQ(r->idle_window_sec, 2.0);
        EXPECT_EQ(r->idle_stride, 5.0);
        EXPECT_TRUE(r->idle_ignore_static);
        EXPECT_EQ(r->idle_keep_alive_sec, 3.5);
        EXPECT_EQ(r->idle_hit_min_conf, 0.6);
        EXPECT_EQ(r->title, "Finale");
        EXPECT_EQ(r->total_frames, 900u);
        EXPECT_EQ(r->project_id, "p-1");
    }
}

TEST(RunRequest, OptionalsMissingOrNullReadAsAbsent) {
    for (bool null : {false, true}) {
        json r = full_request();
        for (const char* key : {"title", "totalFrames", "projectId", "areaPolygon"}) {
            if (null) r[key] = nullptr;
            else r.erase(key);
        }
        auto read = read_run_request(r);
        ASSERT_TRUE(read) << read.error();
        EXPECT_FALSE(read->title);
        EXPECT_FALSE(read->total_frames);
        EXPECT_FALSE(read->project_id);
        EXPECT_FALSE(read->area_polygon);
    }
}

struct Case {
    const char* name;
    // Edits a complete request in place, so that each case holds only what differs from an
    // accepted one.
    std::function<void(json&)> change;
    std::string error;  // empty: accepted
};

void run_cases(const std::vector<Case>& cases, const std::function<json()>& base = full_request) {
    for (const auto& c : cases) {
        // A fresh request for each case, so that one change can't leak into the next.
        json r = base();
        c.change(r);
        auto read = read_run_request(r);
        if (c.error.empty()) {
            // The streamed error() is evaluated only when the expectation fails, that is, when
            // there is an error to print.
            EXPECT_TRUE(read) << c.name << ": " << read.error();
        } else {
            // Stops the helper at the first case that is wrongly accepted, because the next line
            // needs an error to read; later cases are then not run.
            ASSERT_FALSE(read) << c.name;
            EXPECT_EQ(read.error(), c.error) << c.name;
        }
    }
}

TEST(RunRequest, ReaderErrorsAndTolerances) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    run_cases({
        {"missing videoPath", [](json& r) { r.erase("videoPath"); }, "missing field `videoPath`"},
        {"null required field", [](json& r) { r["videoPath"] = nullptr; }, "invalid type: null, expected a string"},
        {"first failing field wins",
         [](json& r) {
             r.erase("videoPath");
             r["startFrame"] = -1;
         },
         "missing field `videoPath`"},
        {"startFrame 3.0", [](json& r) { r["startFrame"] = 3.0; }, "invalid type: floating point `3.0`, expected u64"},
        {"startFrame -1", [](json& r) { r["startFrame"] = -1; }, "invalid value: integer `-1`, expected u64"},
        {"totalFrames 2.5", [](json& r) { r["totalFrames"] = 2.5; },
         "invalid type: floating point `2.5`, expected u64"},
        {"boolean as text", [](json& r) { r["drawPreview"] = "yes"; },
         "invalid type: string \"yes\", expected a boolean"},
        {"number as boolean", [](json& r) { r["startTime"] = true; }, "invalid type: boolean `true`, expected f64"},
        {"polygon as map", [](json& r) { r["areaPolygon"] = json::object(); },
         "invalid type: map, expected a sequence"},
        {"unknown key ignored", [](json& r) { r["frameSource"] = "native"; }, ""},
        {"empty polygon", [](json& r) { r["areaPolygon"] = json::array(); }, ""},
        {"three points", [](json& r) { r["areaPolygon"].erase(3); }, ""},
        {"point without y", [](json& r) { r["areaPolygon"][0].erase("y"); }, "missing field `y`"},
        {"point as [x, y]",
         [](json& r) {
             r["areaPolygon"][0] = json::array({1.5, 2});
         },
         ""},
        {"point of one element", [](json& r) { r["areaPolygon"][0] = json::array({1.5}); },
         "invalid length 1, expected struct Point with 2 elements"},
        {"point of three elements",
         [](json& r) {
             r["areaPolygon"][0] = json::array({1, 2, 3});
         },
         "fewer elements in array"},
        {"point as number", [](json& r) { r["areaPolygon"][0] = 4; },
         "invalid type: integer `4`, expected struct Point"},
        {"not a record", [](json& r) { r = "x"; }, "invalid type: string \"x\", expected struct RunRequest"},
        {"array of 16",
         [](json& r) {
             r = as_array(r);
             r.erase(16);
         },
         "invalid length 16, expected struct RunRequest with 17 elements"},
        {"array of 18",
         [](json& r) {
             r = as_array(r);
             r.push_back(nullptr);
         },
         "fewer elements in array"},
        {"array with null optionals",
         [](json& r) {
             r = as_array(r);
             r[5] = r[14] = r[15] = r[16] = nullptr;
         },
         ""},
        // Values that would make a run misbehave.
        {"targetFps 0", [](json& r) { r["targetFps"] = 0; },
         "invalid value for `targetFps`: 0, expected a finite number above 0 and at most 1000"},
        {"targetFps negative", [](json& r) { r["targetFps"] = -15; },
         "invalid value for `targetFps`: -15, expected a finite number above 0 and at most 1000"},
        {"targetFps above 1000", [](json& r) { r["targetFps"] = 1000.5; },
         "invalid value for `targetFps`: 1000.5, expected a finite number above 0 and at most 1000"},
        {"targetFps 1000", [](json& r) { r["targetFps"] = 1000; }, ""},
        {"targetFps tiny", [](json& r) { r["targetFps"] = 0.001; }, ""},
        {"targetFps NaN", [=](json& r) { r["targetFps"] = nan; },
         "invalid value for `targetFps`: NaN, expected a finite number above 0 and at most 1000"},
        {"startTime infinite", [](json& r) { r["startTime"] = std::numeric_limits<double>::infinity(); },
         "invalid value for `startTime`: inf, expected a finite number not below 0"},
        {"durationSec NaN", [=](json& r) { r["durationSec"] = nan; },
         "invalid value for `durationSec`: NaN, expected a finite number"},
        {"start time 0", [](json& r) { r["startTime"] = 0; }, ""},
        {"negative start time", [](json& r) { r["startTime"] = -0.5; },
         "invalid value for `startTime`: -0.5, expected a finite number not below 0"},
        {"start time the step cannot move", [](json& r) { r["startTime"] = -1e15; },
         "invalid value for `startTime`: -1000000000000000, expected a finite number not below 0"},
        {"startFrame 2^53", [](json& r) { r["startFrame"] = std::uint64_t(1) << 53; }, ""},
        {"startFrame 2^53 + 1", [](json& r) { r["startFrame"] = (std::uint64_t(1) << 53) + 1; },
         "invalid value for `startFrame`: 9007199254740993, expected an integer from 0 to 9007199254740992"},
        {"startFrame u64 max", [](json& r) { r["startFrame"] = std::numeric_limits<std::uint64_t>::max(); },
         "invalid value for `startFrame`: 18446744073709551615, expected an integer from 0 to 9007199254740992"},
        {"idleStride 1", [](json& r) { r["idleStride"] = 1; }, ""},
        {"idleStride 64", [](json& r) { r["idleStride"] = 64; }, ""},
        {"idleStride 0", [](json& r) { r["idleStride"] = 0; },
         "invalid value for `idleStride`: 0, expected a number from 1 to 64"},
        {"idleStride 0.5", [](json& r) { r["idleStride"] = 0.5; },
         "invalid value for `idleStride`: 0.5, expected a number from 1 to 64"},
        {"idleStride 65", [](json& r) { r["idleStride"] = 65; },
         "invalid value for `idleStride`: 65, expected a number from 1 to 64"},
        {"idleWindowSec 0", [](json& r) { r["idleWindowSec"] = 0; }, ""},
        {"idleWindowSec negative", [](json& r) { r["idleWindowSec"] = -0.1; },
         "invalid value for `idleWindowSec`: -0.1, expected a finite number not below 0"},
        {"idleKeepAliveSec negative", [](json& r) { r["idleKeepAliveSec"] = -1; },
         "invalid value for `idleKeepAliveSec`: -1, expected a finite number not below 0"},
        {"idleKeepAliveSec infinite", [](json& r) { r["idleKeepAliveSec"] = std::numeric_limits<double>::infinity(); },
         "invalid value for `idleKeepAliveSec`: inf, expected a finite number not below 0"},
        {"coordinate at the limit", [](json& r) { r["areaPolygon"][0]["x"] = -1e6; }, ""},
        {"coordinate beyond the limit", [](json& r) { r["areaPolygon"][0]["x"] = 1000000.5; },
         "invalid value for `x`: 1000000.5, expected a finite number from -1000000 to 1000000"},
        {"coordinate NaN", [=](json& r) { r["areaPolygon"][2]["y"] = nan; },
         "invalid value for `y`: NaN, expected a finite number from -1000000 to 1000000"},
    });
}

TEST(RunRequest, ThePagesUsualRequestIsAccepted) {
    json r = full_request();
    r["targetFps"] = 15;
    r["idleStride"] = 5;
    // Null rather than missing, for two of the optional fields; both must read as absent.
    r["areaPolygon"] = nullptr;
    r["title"] = nullptr;
    EXPECT_TRUE(read_run_request(r));
}

TEST(Point, ReadsObjectAndPair) {
    json r = full_request();
    // The same point in both forms. The x of 3 is an integer and must still arrive as a double.
    r["areaPolygon"] = json::array({json{{"x", 3}, {"y", 4.5}}, json::array({3, 4.5})});
    auto read = read_run_request(r);
    // The order of the checks matters: the polygon may be looked at only once the read has
    // succeeded and the polygon is known to be there.
    ASSERT_TRUE(read && read->area_polygon && read->area_polygon->size() == 2);
    const auto& a = (*read->area_polygon)[0];
    const auto& b = (*read->area_polygon)[1];
    EXPECT_EQ(a.x, 3.0);
    EXPECT_EQ(b.y, 4.5);
    // A point has no optional parts, so leaving out y fails the whole request.
    r["areaPolygon"] = json::array({json{{"x", 3}}});
    EXPECT_EQ(read_run_request(r).error(), "missing field `y`");
}

}  // namespace
