#pragma once
// Size and modification time of the model file; names compiled-model folders and enters the
// provider cache key.
#include <cstdint>
#include <filesystem>

namespace analysis::provider {

struct ModelStamp {
    std::uint64_t size = 0;      // bytes
    std::uint64_t modified = 0;  // whole seconds since the epoch; 0 when unknown or before it

    bool operator==(const ModelStamp&) const = default;
};

// Follows symbolic links; (0, 0) when the file cannot be queried. Never fails.
ModelStamp model_stamp(const std::filesystem::path& path);

}  // namespace analysis::provider
