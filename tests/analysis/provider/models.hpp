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

// A model input of one grey level with a disc of another (boundary included), on the 512 canvas.
inline std::vector<float> disc_frame(float background, float disc, int cx, int cy, int radius) {
    using analysis::provider::MODEL_SIDE;
    std::vector<float> frame(analysis::provider::MODEL_INPUT_LEN);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < int(MODEL_SIDE); ++y)
            for (int x = 0; x < int(MODEL_SIDE); ++x) {
                bool inside = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
                frame[c * MODEL_SIDE * MODEL_SIDE + y * MODEL_SIDE + x] = normalised(c, inside ? disc : background);
            }
    return frame;
}

inline std::vector<float> blank_frame(float level) { return disc_frame(level, level, 0, 0, 0); }

inline float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace testing_support
