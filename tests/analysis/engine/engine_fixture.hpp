#pragma once
// An application handle whose resource folder and analysis directory live in a temporary
// folder, with a router holding the engine commands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "analysis/engine/paths.hpp"
#include "analysis/engine_commands.hpp"
#include "support/fake_app.hpp"
#include "support/file_text.hpp"

namespace testing_support {

struct EngineFixture {
    FakeApp fake{false};
    std::unique_ptr<app::Router> router;

    explicit EngineFixture(std::optional<analysis::EngineTestTools> tools = std::nullopt) {
        fake.handle->paths.resource_dir = fake.dir / "bundle";
        router = std::make_unique<app::Router>(fake.handle, fake.states);
        if (tools) analysis::add_engine_commands(*router, std::move(*tools));
        else analysis::add_engine_commands(*router);
    }
    ~EngineFixture() { fake.runtime.reset(); }  // tasks end before the router goes

    const app::AppHandle& app() const { return *fake.handle; }
    std::filesystem::path model() const { return fake.dir / "bundle/resources/model/velmora-rally.onnx"; }
    std::filesystem::path analysis_dir() const { return fake.dir / "data/analysis"; }

    // A model file of the given bytes with the given modification time (seconds since the epoch).
    void place_model(const std::string& bytes = "stand-in", long long mtime = 1700000000) {
        std::filesystem::create_directories(model().parent_path());
        std::ofstream(model(), std::ios::binary) << bytes;
        set_model_mtime(mtime);
    }
    void set_model_mtime(long long seconds) {
        using namespace std::chrono;
        auto t = file_clock::from_sys(sys_seconds(std::chrono::seconds(seconds)));
        std::filesystem::last_write_time(model(), t);
    }

    app::Answer call(const std::string& name, json args = json::object()) {
        return testing_support::call(*router, name, std::move(args));
    }

    // The "engine-test-progress" payloads so far, as [done, total] pairs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> progress() {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& e : fake.events->snapshot()) {
            EXPECT_EQ(e.name, "engine-test-progress");
            out.emplace_back(e.payload.at("done").get<std::uint32_t>(), e.payload.at("total").get<std::uint32_t>());
        }
        return out;
    }
};

}  // namespace testing_support
