/*
 * Stores the result of a provider benchmark as JSON in the cache directory and gives it back only
 * while its key still matches. write_choice turns a ProviderChoice into text through the to_json
 * functions. cached_choice reads that text, has parse_choice check it and compares the stored key
 * with a freshly built cache_key. Parsing has two stages: StrictDom builds the document and notes
 * repeated keys, then Reader takes the typed fields out of it. Unreadable, malformed or outdated
 * content ends as an empty optional, the same as a missing file.
 */
#include "analysis/provider/cache.hpp"

#include <set>

#include "analysis/provider/environment.hpp"
#include "analysis/provider/model_stamp.hpp"
#include "analysis/provider/ort_api.hpp"
#include "analysis/provider/platform.hpp"
#include "util/file_io.hpp"
#include "util/utf8.hpp"

namespace analysis::provider {

namespace fs = std::filesystem;

void to_json(json& j, const BenchmarkEntry& e) {
    j = json::object();
    j["provider"] = e.provider;
    // A skipped benchmark is written as null, not left out; parse_choice takes null and a missing
    // field alike as an empty ms.
    j["ms"] = e.ms ? json(*e.ms) : json(nullptr);
    j["note"] = e.note;
}

void to_json(json& j, const SessionEntry& e) {
    j = json::object();
    j["sessions"] = e.sessions;
    j["inferences_per_sec"] = e.inferences_per_sec;
}

void to_json(json& j, const ProviderChoice& c) {
    j = json::object();
    j["key"] = c.key;
    j["provider"] = c.provider;
    j["sessions"] = c.sessions;
    j["adapter"] = c.adapter ? json(*c.adapter) : json(nullptr);
    j["benchmark"] = c.benchmark;
    j["session_benchmark"] = c.session_benchmark;
}

// The conversion reaches the nested entries through their own to_json functions. dump throws on a
// string that is not UTF-8, so the choice must hold none.
std::string choice_text(const ProviderChoice& choice) { return json(choice).dump(2); }

namespace {

// Builds the document like the library's own DOM parser, and remembers every place where an
// object repeated a key (the library would silently keep the last value).
class StrictDom : public nlohmann::json_sax<json> {
public:
    json root;
    std::set<std::string> repeated;  // paths like "/benchmark/0/ms"

    bool null() override { return add(nullptr); }
    bool boolean(bool v) override { return add(v); }
    bool number_integer(number_integer_t v) override { return add(v); }
    bool number_unsigned(number_unsigned_t v) override { return add(v); }
    bool number_float(number_float_t v, const string_t&) override { return add(v); }
    bool string(string_t& v) override { return add(v); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& k) override {
        // The lookup comes before the new value is placed: in {"key":"a","key":"b"} the second
        // call finds "key" already there and records "/key".
        if (frames_.back().value->contains(k)) repeated.insert(frames_.back().path + "/" + k);
        key_ = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        json* value;
        std::string path;
    };
    // The containers still open, innermost last. Each pointer leads into root, whose own path is
    // the empty string, so its fields get paths like "/key".
    std::vector<Frame> frames_;
    std::string key_;

    // Places a value in the open container; answers it with its path.
    std::pair<json*, std::string> place(json v) {
        if (frames_.empty()) {
            root = std::move(v);
            return {&root, ""};
        }
        Frame& top = frames_.back();
        if (top.value->is_array()) {
            // The size before the push is the new element's index, so the first entry of benchmark
            // gets "/benchmark/0".
            std::string path = top.path + "/" + std::to_string(top.value->size());
            top.value->push_back(std::move(v));
            return {&top.value->back(), path};
        }
        json& slot = (*top.value)[key_];
        slot = std::move(v);
        return {&slot, top.path + "/" + key_};
    }
    bool add(json v) {
        place(std::move(v));
        return true;
    }
    // The open container is not touched again until its child closes, so the pointer holds.
    bool open(json v) {
        auto [slot, path] = place(std::move(v));
        frames_.push_back({slot, path});
        return true;
    }
    bool close() {
        frames_.pop_back();
        return true;
    }
};

// Reads typed fields under one sticky error flag. After the first failure field answers null and
// the value readers turn null into a default, so a caller may read on and test ok once at the end.
struct Reader {
    const StrictDom& dom;
    bool ok = true;

    const json* field(const json& obj, const std::string& path, const char* name, bool required) {
        if (!ok) return nullptr;
        // Repeats are looked up by path, so a repeated key rejects the text only where a field of
        // that name is read.
        if (dom.repeated.contains(path + "/" + name)) return fail();
        auto it = obj.find(name);
        // A missing optional field also gives null, but leaves ok true.
        if (it == obj.end()) return required ? fail() : nullptr;
        return &*it;
    }
    const json* fail() {
        ok = false;
        return nullptr;
    }
    std::optional<Provider> provider(const json* v) {
        if (!v || !v->is_string()) return fail(), std::nullopt;
        auto p = provider_from_name(v->get_ref<const std::string&>());
        if (!p) fail();
        return p;
    }
    std::uint64_t unsigned_number(const json* v) {
        // The library types 3 as unsigned, -3 as signed and 3.0 as float, so only the first
        // passes.
        if (!v || !v->is_number_unsigned()) return fail(), 0;
        return v->get<std::uint64_t>();
    }
    double number(const json* v) {
        if (!v || !v->is_number()) return fail(), 0.0;
        return v->get<double>();
    }
    std::string text(const json* v) {
        if (!v || !v->is_string()) return fail(), std::string();
        return v->get<std::string>();
    }
    const json* list(const json* v) {
        if (!v || !v->is_array()) return fail();
        return v;
    }
};

std::string webgpu_status() {
    // This comes first because creating the environment registers the plugin. Once that has
    // worked, the answer here is "WebGPU plugin not available (not used on this platform)".
    auto env = environment();
    if (!env) return "ONNX Runtime unavailable (" + env.error() + ")";
    auto plugin = webgpu_plugin();
    if (!plugin) return "WebGPU plugin not registered";
    if (!*plugin) return "WebGPU plugin not available (" + plugin->error() + ")";
    std::size_t n = webgpu_devices(*env).size();
    if (n == 0) return "WebGPU plugin registered, no compatible device";
    return "WebGPU plugin registered, " + std::to_string(n) + " device" + (n == 1 ? "" : "s");
}

}  // namespace

std::optional<ProviderChoice> parse_choice(std::string_view text) {
    // The library would skip a leading byte order mark, so it is refused here, before parsing.
    if (!util::is_valid_utf8(text) || text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    StrictDom dom;
    if (!json::sax_parse(text, &dom) || !dom.root.is_object()) return std::nullopt;

    Reader r{dom};
    const json& root = dom.root;
    ProviderChoice c;
    c.key = r.text(r.field(root, "", "key", true));
    if (auto p = r.provider(r.field(root, "", "provider", true))) c.provider = *p;
    c.sessions = r.unsigned_number(r.field(root, "", "sessions", true));
    if (const json* a = r.field(root, "", "adapter", false); a && !a->is_null()) c.adapter = r.text(a);
    if (const json* list = r.list(r.field(root, "", "benchmark", true))) {
        for (std::size_t i = 0; r.ok && i < list->size(); ++i) {
            const json& e = (*list)[i];
            // Must be spelled as StrictDom spells it, or a key repeated inside an entry would go
            // unnoticed.
            const std::string path = "/benchmark/" + std::to_string(i);
            if (!e.is_object()) return std::nullopt;
            BenchmarkEntry entry;
            if (auto p = r.provider(r.field(e, path, "provider", true))) entry.provider = *p;
            if (const json* ms = r.field(e, path, "ms", false); ms && !ms->is_null()) entry.ms = r.number(ms);
            entry.note = r.text(r.field(e, path, "note", true));
            c.benchmark.push_back(std::move(entry));
        }
    }
    if (const json* list = r.list(r.field(root, "", "session_benchmark", true))) {
        for (std::size_t i = 0; r.ok && i < list->size(); ++i) {
            const json& e = (*list)[i];
            const std::string path = "/session_benchmark/" + std::to_string(i);
            if (!e.is_object()) return std::nullopt;
            SessionEntry entry;
            entry.sessions = r.unsigned_number(r.field(e, path, "sessions", true));
            entry.inferences_per_sec = r.number(r.field(e, path, "inferences_per_sec", true));
            c.session_benchmark.push_back(entry);
        }
    }
    // Covers the fields read above: after a failure c holds default values that must not reach the
    // caller.
    if (!r.ok) return std::nullopt;
    return c;
}

// A changed part, such as a new model size, gives a different text, and cached_choice then refuses
// the stored file. Without the runtime API the build part is empty and the status part carries the
// error text.
std::string cache_key(const fs::path& model, const std::optional<std::string>& adapter) {
    std::string status = webgpu_status();  // creates the environment first
    const OrtApi* api = ort_api();
    std::string build = api ? api->GetBuildInfoString() : "";
    ModelStamp stamp = model_stamp(model);
    return "v2|" + build + "|" + std::string(PLATFORM) + "|" + std::string(compiled_arch()) + "|" +
           adapter.value_or("no adapter") + "|" + status + "|" + std::to_string(stamp.size) + "|" +
           std::to_string(stamp.modified);
}

std::optional<ProviderChoice> cached_choice(const fs::path& model, const fs::path& cache_dir) {
    // The file is read and parsed before the key is built, so a missing or invalid file does not
    // cause the runtime environment to be created.
    auto text = util::read_file(cache_dir / CACHE_FILE);
    if (!text) return std::nullopt;
    auto choice = parse_choice(*text);
    if (!choice || choice->key != cache_key(model, std::nullopt)) return std::nullopt;
    return choice;
}

std::expected<void, std::string> write_choice(const fs::path& cache_dir, const ProviderChoice& choice) {
    std::error_code ec;
    fs::create_directories(cache_dir, ec);  // a failure shows in the write
    return util::write_file_replacing(cache_dir / CACHE_FILE, choice_text(choice));
}

void forget_choice(const fs::path& cache_dir) {
    std::error_code ec;
    fs::remove(cache_dir / CACHE_FILE, ec);
}

}  // namespace analysis::provider
