// Runs a script of commands through the application's command table over a fresh database and
// prints what each step answered. The web tests run the same script against the fake store and
// compare the two (web/test-support/fake/store-contract.test.ts).
//
// The script (standard input) is a JSON array of steps:
//   {"call": name, "args": {...}, "keep": "a"}  a command; "keep" names its answer for later
//                                               steps (a record's "id", else the whole answer)
//   {"nextSecond": true}                         waits until the clock has passed a whole second
//   {"write": {"project": id, "name": file, "content": text}}  puts a file in a project's folder
// Any string of the arguments (or a write's project) that reads "$a" stands for the kept answer.
// Standard output: {"dataDir": text, "answers": [{"ok": value} or {"err": text}, one per step]}.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "commands.hpp"
#include "support/fake_app.hpp"

namespace {

using Kept = std::map<std::string, json>;

json substitute(const json& value, const Kept& kept) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() > 1 && text[0] == '$') {
            auto it = kept.find(text.substr(1));
            if (it == kept.end()) throw std::runtime_error("nothing kept as " + text);
            return it->second;
        }
        return value;
    }
    if (value.is_array() || value.is_object()) {
        json out = value;
        for (auto& item : out) item = substitute(item, kept);
        return out;
    }
    return value;
}

// SQLite's datetime('now') has whole seconds: after this, a new row's time is later than any
// time written before.
void wait_for_next_second() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto next = floor<seconds>(now) + seconds(1) + milliseconds(20);
    std::this_thread::sleep_for(next - now);
}

json run_step(const json& step, const app::Router& router, const std::filesystem::path& data_dir, Kept& kept) {
    if (step.contains("call")) {
        const std::string name = step.at("call").get<std::string>();
        json args = substitute(step.value("args", json::object()), kept);
        app::Answer answer = testing_support::call(router, name, std::move(args));
        if (!answer) return {{"err", answer.error()}};
        if (step.contains("keep")) {
            const json& value = *answer;
            kept[step.at("keep").get<std::string>()] =
                value.is_object() && value.contains("id") ? value.at("id") : value;
        }
        return {{"ok", *answer}};
    }
    if (step.contains("nextSecond")) {
        wait_for_next_second();
        return {{"ok", nullptr}};
    }
    if (step.contains("write")) {
        const json& write = step.at("write");
        const std::string project = substitute(write.at("project"), kept).get<std::string>();
        const std::filesystem::path dir = data_dir / "workspace" / project;
        std::filesystem::create_directories(dir);
        std::ofstream out(dir / write.at("name").get<std::string>(), std::ios::binary | std::ios::trunc);
        out << write.at("content").get<std::string>();
        if (!out) throw std::runtime_error("cannot write into " + dir.string());
        return {{"ok", nullptr}};
    }
    throw std::runtime_error("unknown step " + step.dump());
}

}  // namespace

int main() {
    try {
        const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
        const json script = json::parse(text);
        if (!script.is_array()) throw std::runtime_error("the script is not a JSON array");

        testing_support::FakeApp app;
        app::Router router(app.handle, app.states);
        commands::register_all(router);
        const std::filesystem::path data_dir = app.handle->paths.data_dir;

        Kept kept;
        json answers = json::array();
        for (const json& step : script) answers.push_back(run_step(step, router, data_dir, kept));
        app.runtime.reset();  // every task has ended before the router goes

        json out = json::object();
        out["dataDir"] = data_dir.string();
        out["answers"] = std::move(answers);
        std::cout << app::dump_json(out) << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "store runner: " << e.what() << '\n';
        return 2;
    }
}
