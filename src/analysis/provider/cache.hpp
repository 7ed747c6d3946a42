#pragma once
// The provider cache "ep-cache.json": the chosen provider and session count for one cache key.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/provider/provider.hpp"
#include "app/json.hpp"

namespace analysis::provider {

inline constexpr const char* CACHE_FILE = "ep-cache.json";

struct BenchmarkEntry {
    Provider provider = Provider::Cpu;
    std::optional<double> ms;  // mean ms per inference; empty when skipped
    std::string note;          // "" when measured, else why it was skipped

    bool operator==(const BenchmarkEntry&) const = default;
};

struct SessionEntry {
    std::uint64_t sessions = 0;
    double inferences_per_sec = 0;

    bool operator==(const SessionEntry&) const = default;
};

struct ProviderChoice {
    std::string key;
    Provider provider = Provider::Cpu;
    std::uint64_t sessions = 1;
    std::optional<std::string> adapter;  // never named here: null
    std::vector<BenchmarkEntry> benchmark;
    std::vector<SessionEntry> session_benchmark;

    bool operator==(const ProviderChoice&) const = default;
};

void to_json(json& j, const BenchmarkEntry& e);
void to_json(json& j, const SessionEntry& e);
void to_json(json& j, const ProviderChoice& c);

// The file's text: two-space indentation, fields in declaration order, no final newline.
std::string choice_text(const ProviderChoice& choice);
// A strict reader: UTF-8, one object, no field twice, every field but `adapter` and `ms` present.
std::optional<ProviderChoice> parse_choice(std::string_view text);

// "v2|build|linux|arch|adapter|WebGPU status|model size|model mtime"; creates the runtime
// environment when needed. Never fails.
std::string cache_key(const std::filesystem::path& model, const std::optional<std::string>& adapter);

// The stored choice when the file is valid and its key equals cache_key(model, none).
std::optional<ProviderChoice> cached_choice(const std::filesystem::path& model, const std::filesystem::path& cache_dir);
// Replaces the file whole (a temporary file renamed into place).
std::expected<void, std::string> write_choice(const std::filesystem::path& cache_dir, const ProviderChoice& choice);
// Removes the file; the outcome is ignored.
void forget_choice(const std::filesystem::path& cache_dir);

}  // namespace analysis::provider
