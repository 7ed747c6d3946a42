/*
 * Registers the store's functions as named router commands. A body reads its arguments from Args,
 * calls one store function and hands the result to answer, which passes an error on as text and
 * turns a value into JSON through the encode overloads. with_rows and with_files build the bodies
 * that take a project id and at most one more text; the other bodies are written out. Bodies fetch
 * DbState and the app when they run, so registering needs no open store.
 */
#include "store/commands.hpp"

#include "store/edits.hpp"
#include "store/files.hpp"
#include "store/frames.hpp"
#include "store/import.hpp"
#include "store/project_removal.hpp"
#include "store/projects.hpp"

namespace store {
namespace {

using app::Answer;
using app::Args;
using app::Runs;

// The plain types and the record template must stay above the optional and vector templates: those
// call encode by name, and for an element such as a double only overloads declared before them are
// found.
json encode(const std::string& v) { return v; }
json encode(double v) { return v; }
json encode(std::int64_t v) { return v; }
// Takes part only for types that to_json accepts as its single argument, so a new record type can
// be answered once it has such a to_json.
template <class Record>
requires requires(const Record& r) { to_json(r); }
json encode(const Record& r) { return to_json(r); }
template <class T>
json encode(const std::optional<T>& v) {
    // Absence is a value here, not an error: an empty optional becomes null and the command still
    // succeeds.
    return v ? encode(*v) : json(nullptr);
}
template <class T>
json encode(const std::vector<T>& list) {
    // The explicit array makes an empty list come out as []; a default-constructed json would be
    // null.
    json out = json::array();
    for (const T& item : list) out.push_back(encode(item));
    return out;
}

// T is deduced from the store function's result, which must therefore be a std::expected with a
// std::string error. For example, an expected holding the optional 2.5 answers 2.5, one holding an
// empty optional answers null, and one holding an error answers that error's text.
template <class T>
Answer answer(std::expected<T, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return encode(*r);
}
// A command without a result answers null on success, so the caller tells success from failure by
// the side of Answer, not by the value.
Answer answer(std::expected<void, std::string> r) {
    if (!r) return std::unexpected(std::move(r.error()));
    return nullptr;
}

void add(app::Router& router, const char* name, Runs runs, app::Body body) {
    router.add({name, runs, std::move(body)});
}

// Bodies of the commands that take [state] and `projectId`, and optionally one more text.
template <class F>
app::Body with_rows(F f) {
    // Each argument is read in its own statement because C++ leaves the order of evaluation within
    // a call's argument list open. This way the state comes first, then the texts in the order
    // written. The bodies written out below do the same.
    return [f](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto project_id = a.text("projectId");
        return answer(f(state, project_id));
    };
}
// The body keeps the key as a bare pointer, so the characters must live as long as the body does.
// The string literals passed below live until the program ends.
template <class F>
app::Body with_rows(const char* key, F f) {
    return [key, f](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto project_id = a.text("projectId");
        auto value = a.text(key);
        return answer(f(state, project_id, value));
    };
}

// Bodies of the commands that take [app] and `projectId`, and optionally one more text.
template <class F>
app::Body with_files(F f) {
    // The function gets the paths and no DbState, so this form suits commands that work on a
    // project's files without touching its rows.
    return [f](Args& a) -> Answer {
        const auto& app = a.app();
        auto project_id = a.text("projectId");
        return answer(f(app.paths, project_id));
    };
}
// As an example, the key "logsJson" with save_logs gives a body that calls save_logs(app.paths,
// projectId, logsJson).
template <class F>
app::Body with_files(const char* key, F f) {
    return [key, f](Args& a) -> Answer {
        const auto& app = a.app();
        auto project_id = a.text("projectId");
        auto value = a.text(key);
        return answer(f(app.paths, project_id, value));
    };
}

// Most of these commands name their argument "id", while the body builders above read "projectId",
// so the bodies are written out. The argument names are the contract with the caller: a rename
// here needs the same rename there.
void add_project_commands(app::Router& router) {
    add(router, "get_projects", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        return answer(get_projects(state));
    });
    add(router, "get_project", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto id = a.text("id");
        return answer(get_project(state, id));
    });
    add(router, "create_project", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        const auto& app = a.app();
        auto name = a.text("name");
        return answer(create_project(state, app.paths, name));
    });
    add(router, "update_project_name", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto id = a.text("id");
        auto name = a.text("name");
        return answer(update_project_name(state, id, name));
    });
    add(router, "update_project_status", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto id = a.text("id");
        auto status = a.text("status");
        auto progress = a.number("progress");
        return answer(update_project_status(state, id, status, progress));
    });
    add(router, "update_project_video_path", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        const auto& app = a.app();
        auto id = a.text("id");
        auto video_path = a.text("videoPath");
        return answer(update_project_video_path(state, app.paths, id, video_path));
    });
    // The results arrive as a string that holds JSON and are passed on unparsed. The other
    // arguments whose names end in Json are read as text in the same way.
    add(router, "update_project_results", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto id = a.text("id");
        auto results_json = a.text("resultsJson");
        return answer(update_project_results(state, id, results_json));
    });
    add(router, "delete_project", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        const auto& app = a.app();
        auto id = a.text("id");
        return answer(delete_project(state, app.paths, id));
    });
    // Reads "projectId" but needs both the state and the paths, which neither with_rows nor
    // with_files supplies.
    add(router, "reset_project_analysis", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        const auto& app = a.app();
        auto project_id = a.text("projectId");
        return answer(reset_project_analysis(state, app.paths, project_id));
    });
    // Reads no argument, so the call alone is enough to start it.
    add(router, "wipe_all_data", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        const auto& app = a.app();
        return answer(wipe_all_data(state, app.paths));
    });
}

void add_workspace_import_commands(app::Router& router) {
    add(router, "import_video", Runs::Main,
        with_files("path", [](const app::AppPaths& paths, const std::string& id, const std::string& path) {
            return import_video(paths, id, path);
        }));
    // Passing the function by name makes F a function pointer. That needs a name with a single
    // overload, and default arguments are lost; a lambda like the one above has neither limit.
    add(router, "copy_file_to_workspace", Runs::Main, with_files("srcPath", copy_file_to_workspace));
}

void add_frame_and_poi_commands(app::Router& router) {
    add(router, "save_poi", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto id = a.text("id");
        auto x = a.number("x");
        auto y = a.number("y");
        auto width = a.number("width");
        auto height = a.number("height");
        return answer(save_poi(state, id, x, y, width, height));
    });
    add(router, "get_poi", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto id = a.text("id");
        return answer(get_poi(state, id));
    });
    // The five opt_ values match columns of frame_results that may be NULL. The project, index and
    // timestamp belong to NOT NULL columns and are read as required, as is hasBall, although its
    // column has a default.
    add(router, "save_frame_result", Runs::Main, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto project_id = a.text("projectId");
        auto frame_index = a.integer("frameIndex");
        auto timestamp = a.number("timestamp");
        auto has_ball = a.boolean("hasBall");
        auto conf = a.opt_number("conf");
        auto pos_x = a.opt_number("posX");
        auto pos_y = a.opt_number("posY");
        auto detections_json = a.opt_text("detectionsJson");
        auto preview_b64 = a.opt_text("previewB64");
        return answer(save_frame_result(state, project_id, frame_index, timestamp, has_ball, conf, pos_x, pos_y,
                                        detections_json, preview_b64));
    });
    // The one command here registered with Runs::Task; the others use Runs::Main. It takes a whole
    // list of rows in a single call.
    add(router, "save_frame_results", Runs::Task, [](Args& a) -> Answer {
        auto& state = a.state<DbState>();
        auto project_id = a.text("projectId");
        // The decoder turns the argument into typed rows before the store function is entered, so
        // that function deals with FrameResultRow values and not with raw JSON.
        auto rows = a.record<std::vector<FrameResultRow>>("rows", decode_frame_result_rows);
        return answer(save_frame_results(state, project_id, rows));
    });
    add(router, "get_frame_results", Runs::Main, with_rows(get_frame_results));
    add(router, "get_last_frame_index", Runs::Main, with_rows(get_last_frame_index));
}

// Both saving commands take the intervals under the same key, "intervalsJson"; the command name
// alone decides which store function receives them.
void add_edit_commands(app::Router& router) {
    add(router, "get_edit_data", Runs::Main, with_rows(get_edit_data));
    add(router, "init_edit_source", Runs::Main, with_rows("intervalsJson", init_edit_source));
    add(router, "save_edit_intervals", Runs::Main, with_rows("intervalsJson", save_edit_intervals));
    add(router, "reset_edit_intervals", Runs::Main, with_rows(reset_edit_intervals));
}

void add_workspace_file_commands(app::Router& router) {
    add(router, "save_logs", Runs::Main, with_files("logsJson", save_logs));
    add(router, "get_logs", Runs::Main, with_files(get_logs));
    // Written out because the elapsed time is a number, and with_files reads its extra argument as
    // text.
    add(router, "save_timing", Runs::Main, [](Args& a) -> Answer {
        const auto& app = a.app();
        auto project_id = a.text("projectId");
        auto elapsed_secs = a.number("elapsedSecs");
        return answer(save_timing(app.paths, project_id, elapsed_secs));
    });
    add(router, "get_timing", Runs::Main, with_files(get_timing));
    add(router, "save_preview", Runs::Main, with_files("previewB64", save_preview));
    add(router, "get_preview", Runs::Main, with_files(get_preview));
    add(router, "save_thumbnail", Runs::Main, with_files("thumbnailB64", save_thumbnail));
    add(router, "get_thumbnail", Runs::Main, with_files(get_thumbnail));
}

}  // namespace

// No command name occurs twice across the groups and no group uses what another added, so they do
// not depend on this order. A new group has to be called here to be reachable.
void add_store_commands(app::Router& router) {
    add_project_commands(router);
    add_workspace_import_commands(router);
    add_frame_and_poi_commands(router);
    add_edit_commands(router);
    add_workspace_file_commands(router);
}

}  // namespace store
