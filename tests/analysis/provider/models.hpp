#pragma once
// The generated models and input frames of the model-runner tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/provider/model_runner.hpp"
#include "app/app_paths.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

// The stand-in model that scripts/setup generates.
inline std::filesystem::path stand_in_model() {
    return app::find_resource_dir() / "resources/model/velmora-rally.onnx";
}

// The small models of tools/make_test_models.py, generated once per test process.
inline std::filesystem::path test_model(const std::string& name) {
    static TempDir* dir = [] {
        auto* d = new TempDir;
        std::string cmd = std::string("/usr/bin/python3 '") + VELMORA_SOURCE_DIR + "/tools/make_test_models.py' '" +
                          d->path().string() + "'";
        if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "test model generator failed: " << cmd;
        return d;
    }();
    return dir->path() / (name + ".onnx");
}

inline float normalised(int channel, float value255) {
    static constexpr float MEAN[3] = {0.485f, 0.456f, 0.406f};
    static constexpr float STD[3] = {0.229f, 0.224f, 0.225f};
    return (value255 / 255.0f - MEAN[channel]) / STD[channel];
}

// A disc of one grey level on the 512 canvas: pixels whose centre offset from (cx, cy) is at most
// `radius` (boundary included).
struct Disc {
    int cx = 0;
    int cy = 0;
    int radius = 0;
    float level = 255;
};

// A model input of one grey level with discs drawn over it in order.
inline std::vector<float> discs_frame(float background, const std::vector<Disc>& discs) {
    using analysis::provider::MODEL_SIDE;
    std::vector<float> frame(analysis::provider::MODEL_INPUT_LEN);
    for (int y = 0; y < int(MODEL_SIDE); ++y)
        for (int x = 0; x < int(MODEL_SIDE); ++x) {
            float value = background;
            for (const Disc& d : discs)
                if ((x - d.cx) * (x - d.cx) + (y - d.cy) * (y - d.cy) <= d.radius * d.radius) value = d.level;
            for (int c = 0; c < 3; ++c) frame[c * MODEL_SIDE * MODEL_SIDE + y * MODEL_SIDE + x] = normalised(c, value);
        }
    return frame;
}

inline std::vector<float> disc_frame(float background, float disc, int cx, int cy, int radius) {
    return discs_frame(background, {Disc{cx, cy, radius, disc}});
}

inline std::vector<float> blank_frame(float level) { return discs_frame(level, {}); }

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace testing_support
