#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "analysis/provider/cache.hpp"
#include "analysis/provider/models.hpp"
#include "analysis/provider/ort_api.hpp"
#include "analysis/provider/session_override.hpp"
#include "support/file_text.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace analysis::provider;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// Sets access and modification time to a whole second, so that the last part of the cache key is a
// known number. A failed ASSERT leaves only this helper; the calling test goes on.
void set_mtime(const fs::path& p, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

ProviderChoice sample_choice(std::string key) {
    return ProviderChoice{
        std::move(key),
        Provider::Cpu,
        1,
        std::nullopt,
        {{Provider::CoremlAne, std::nullopt, "CoreML (Neural Engine) is not available on this platform"},
         {Provider::Cpu, 2.2034, ""}},
        {}};
}

TEST(ProviderCacheFile, WritesTheExactLayoutAndReadsItBack) {
    const ProviderChoice choice = sample_choice("v2|k");
    const std::string expected =
        "{\n"
        "  \"key\": \"v2|k\",\n"
        "  \"provider\": \"cpu\",\n"
        "  \"sessions\": 1,\n"
        "  \"adapter\": null,\n"
        "  \"benchmark\": [\n"
        "    {\n"
        "      \"provider\": \"coreml-ane\",\n"
        "      \"ms\": null,\n"
        "      \"note\": \"CoreML (Neural Engine) is not available on this platform\"\n"
        "    },\n"
        "    {\n"
        "      \"provider\": \"cpu\",\n"
        "      \"ms\": 2.2034,\n"
        "      \"note\": \"\"\n"
        "    }\n"
        "  ],\n"
        "  \"session_benchmark\": []\n"
        "}";
    // Compared as text, so indentation, field order and the explicit nulls are part of the format.
    EXPECT_EQ(choice_text(choice), expected);
    EXPECT_EQ(parse_choice(expected), choice);

    // The sample has an empty session list, so this second round trip covers a filled one,
    // together with another provider and session count.
    ProviderChoice series = choice;
    series.provider = Provider::CoremlGpu;
    series.sessions = 2;
    series.session_benchmark = {{1, 100.0}, {2, 185.5}};
    EXPECT_EQ(parse_choice(choice_text(series)), series);

    TempDir dir;
    // Neither directory exists yet; write_choice() has to create both.
    ASSERT_TRUE(write_choice(dir / "nested" / "analysis", choice));
    EXPECT_EQ(read_text(dir / "nested" / "analysis" / "ep-cache.json"), expected);
    // Only the file itself is left behind.
    std::size_t entries = 0;
    // Adds 1 per entry; void(e) only uses the loop variable, to keep the compiler from warning
    // about it.
    for (auto& e : fs::directory_iterator(dir / "nested" / "analysis")) entries += (void(e), 1);
    EXPECT_EQ(entries, 1u);
}

TEST(ProviderCacheFile, StrictReader) {
    const std::string entry = R"({"provider": "cpu", "ms": 2.5, "note": ""})";
    auto record = [&](const std::string& middle) { return R"({"key": "k", "provider": "cpu", )" + middle + "}"; };
    const std::string rest = R"("adapter": null, "benchmark": [)" + entry + R"(], "session_benchmark": [])";
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"complete", record(R"("sessions": 1, )" + rest), true},
        {"extra key", record(R"("sessions": 1, "extra": {"key": 1, "key": 2}, )" + rest), true},
        {"no adapter", record(R"("sessions": 1, "benchmark": [], "session_benchmark": [])"), true},
        {"no ms",
         record(R"("sessions": 1, "benchmark": [{"provider": "webgpu", "note": "x"}], "session_benchmark": [])"), true},
        {"sessions 7 is read as it is", record(R"("sessions": 7, )" + rest), true},
        {"surrounding blanks", " \n" + record(R"("sessions": 1, )" + rest) + "\n ", true},
        {"no session_benchmark", record(R"("sessions": 1, "adapter": null, "benchmark": [])"), false},
        {"no benchmark", record(R"("sessions": 1, "session_benchmark": [])"), false},
        {"no sessions", record(rest), false},
        {"negative sessions", record(R"("sessions": -1, )" + rest), false},
        {"fractional sessions", record(R"("sessions": 2.5, )" + rest), false},
        {"sessions written as a float", record(R"("sessions": 1e0, )" + rest), false},
        {"sessions beyond 64 bits", record(R"("sessions": 18446744073709551616, )" + rest), false},
        {"duplicate key", R"({"key": "k", )" + record(R"("sessions": 1, )" + rest).substr(1), false},
        {"duplicate inside an entry",
         record(
             R"("sessions": 1, "benchmark": [{"provider": "cpu", "note": "", "note": ""}], "session_benchmark": [])"),
         false},
        {"trailing text", record(R"("sessions": 1, )" + rest) + "x", false},
        {"unknown provider",
         R"({"key": "k", "provider": "gpu", "sessions": 1, "benchmark": [], "session_benchmark": []})", false},
        {"unknown entry provider",
         record(R"("sessions": 1, "benchmark": [{"provider": "CPU", "note": ""}], "session_benchmark": [])"), false},
        {"adapter not text", record(R"("sessions": 1, "adapter": 3, "benchmark": [], "session_benchmark": [])"), false},
        {"ms not a number",
         record(R"("sessions": 1, "benchmark": [{"provider": "cpu", "ms": "1", "note": ""}], "session_benchmark": [])"),
         false},
        {"invalid UTF-8",
         record("\"sessions\": 1, \"adapter\": \"\xff\", \"benchmark\": [], \"session_benchmark\": []"), false},
        {"byte order mark", "\xEF\xBB\xBF" + record(R"("sessions": 1, )" + rest), false},
        {"not an object", "[]", false},
        {"empty", "", false},
        {"torn", record(R"("sessions": 1, )" + rest).substr(0, 40), false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_choice(c.text).has_value(), c.valid) << c.name;
    EXPECT_EQ(parse_choice(record(R"("sessions": 7, )" + rest))->sessions, 7u);
    EXPECT_FALSE(parse_choice(record(R"("sessions": 1, "benchmark": [], "session_benchmark": [])"))->adapter);
}

TEST(CacheKey, NamesRuntimePlatformPluginAndModelStamp) {
    TempDir dir;
    const fs::path model = dir / "model.onnx";
    fs::copy_file(testing_support::stand_in_model(), model);
    set_mtime(model, 1000);
    const std::string build = ort_api()->GetBuildInfoString();
    const std::string size = std::to_string(fs::file_size(model));
    EXPECT_EQ(cache_key(model, std::nullopt),
              "v2|" + build + "|linux|x86_64|no adapter|WebGPU plugin not available (not used on this platform)|" +
                  size + "|1000");
    EXPECT_EQ(
        cache_key(model, "Card"),
        "v2|" + build + "|linux|x86_64|Card|WebGPU plugin not available (not used on this platform)|" + size + "|1000");
    EXPECT_TRUE(cache_key(dir / "absent.onnx", std::nullopt).ends_with("|0|0"));
}

TEST(CachedChoice, MatchesOnlyTheCurrentKey) {
    TempDir dir;
    const fs::path model = dir / "model.onnx";
    const fs::path cache = dir / "analysis";
    fs::copy_file(testing_support::stand_in_model(), model);
    set_mtime(model, 1000);
    EXPECT_FALSE(cached_choice(model, cache));  // no file

    ProviderChoice choice = sample_choice(cache_key(model, std::nullopt));
    choice.sessions = 7;  // returned unvalidated
    ASSERT_TRUE(write_choice(cache, choice));
    EXPECT_EQ(cached_choice(model, cache), choice);

    struct Stale {
        const char* name;
        std::function<void()> change;
        std::function<void()> undo;
    };
    const std::string key = choice.key;
    const std::string build = ort_api()->GetBuildInfoString();
    const Stale causes[] = {
        {"modification time", [&] { set_mtime(model, 1001); }, [&] { set_mtime(model, 1000); }},
        {"model size",
         [&] {
             fs::resize_file(model, fs::file_size(model) + 1);
             set_mtime(model, 1000);
         },
         [&] {
             fs::resize_file(model, fs::file_size(model) - 1);
             set_mtime(model, 1000);
         }},
        {"runtime build",
         [&] {
             ProviderChoice other = choice;
             other.key.replace(other.key.find(build), build.size(), "ORT Build Info: another");
             ASSERT_TRUE(write_choice(cache, other));
         },
         [&] { ASSERT_TRUE(write_choice(cache, choice)); }},
        {"malformed file", [&] { write_text(cache / "ep-cache.json", "{\"key\": "); },
         [&] { ASSERT_TRUE(write_choice(cache, choice)); }},
        {"duplicate field",
         [&] {
             std::string text = choice_text(choice);
             text.insert(1, "\n  \"sessions\": 1,");
             write_text(cache / "ep-cache.json", text);
         },
         [&] { ASSERT_TRUE(write_choice(cache, choice)); }},
        {"model removed", [&] { fs::rename(model, dir / "moved.onnx"); },
         [&] { fs::rename(dir / "moved.onnx", model); }},
    };
    for (const auto& c : causes) {
        c.change();
        EXPECT_FALSE(cached_choice(model, cache)) << c.name;
        c.undo();
        EXPECT_EQ(cached_choice(model, cache), choice) << c.name << " (restored)";
    }
    EXPECT_EQ(cache_key(model, std::nullopt), key);
}

TEST(ProviderCacheFile, WriteFailuresAreReportedAndLeaveNothing) {
    TempDir dir;
    write_text(dir / "plain", "x");
    // "plain" is a regular file, so no directory can be created below it.
    EXPECT_FALSE(write_choice(dir / "plain" / "analysis", sample_choice("k")));
    // A directory under the cache file's own name: the target directory is usable, but the file
    // can't take its place.
    fs::create_directories(dir / "analysis" / "ep-cache.json");
    EXPECT_FALSE(write_choice(dir / "analysis", sample_choice("k")));
    std::size_t entries = 0;
    for (auto& e : fs::directory_iterator(dir / "analysis")) entries += (void(e), 1);
    // A count of 1 also shows that the failed write left no temporary file.
    EXPECT_EQ(entries, 1u);  // only the directory in the way
}

TEST(ForgetChoice, RemovesTheFileAndIgnoresAMissingOne) {
    TempDir dir;
    ASSERT_TRUE(write_choice(dir.path(), sample_choice("k")));
    forget_choice(dir.path());
    EXPECT_FALSE(fs::exists(dir / "ep-cache.json"));
    // The file is already gone here, and in the next call the directory itself is missing. Neither
    // may throw, since an exception would fail the test.
    forget_choice(dir.path());
    forget_choice(dir / "absent");
}

}  // namespace
