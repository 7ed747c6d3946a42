#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/provider/diagnostic_lines.hpp"
#include "analysis/provider/environment.hpp"
#include "app/app_paths.hpp"
#include "analysis/provider/model_runner.hpp"
#include "analysis/provider/models.hpp"
#include "support/temp_dir.hpp"

namespace {

using analysis::provider::ModelRunner;
using analysis::provider::Provider;
using analysis::provider::RawOutputs;
using testing_support::blank_frame;
using testing_support::disc_frame;
using testing_support::sigmoid;
using testing_support::stand_in_model;
using testing_support::TempDir;
using testing_support::test_model;

ModelRunner load_cpu(const std::filesystem::path& model, const std::filesystem::path& cache) {
    auto runner = ModelRunner::load_with(model, Provider::Cpu, cache, false);
    if (!runner) ADD_FAILURE() << runner.error();
    return std::move(*runner);
}

std::size_t queries_at_or_above_half(const RawOutputs& out) {
    std::size_t n = 0;
    for (std::size_t q = 0; q * out.logit_width < out.logits.size(); ++q)
        if (sigmoid(out.logits[q * out.logit_width]) >= 0.5f) ++n;
    return n;
}

TEST(StandInModel, FindsABrightDiscWithQueryZero) {
    TempDir cache;
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    EXPECT_EQ(runner.input_name, "input");
    EXPECT_FALSE(runner.profile_countdown.has_value());

    // White disc of radius 6 at column 100, row 200 on a dark grey picture.
    auto out = runner.infer(disc_frame(70, 255, 100, 200, 6));
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->logit_width, 2u);
    ASSERT_EQ(out->boxes.size(), 300u * 4);
    ASSERT_EQ(out->logits.size(), 300u * 2);
    EXPECT_GT(sigmoid(out->logits[0]), 0.5f);
    EXPECT_NEAR(sigmoid(out->logits[0]), 0.952376f, 1e-5);
    EXPECT_FLOAT_EQ(out->logits[1], 3.0f);  // the no-object column
    // (cx, cy, w, h) as fractions of the canvas: the disc's centre and diameter (113 pixels).
    EXPECT_NEAR(out->boxes[0] * 512, 100.5, 1e-3);
    EXPECT_NEAR(out->boxes[1] * 512, 200.5, 1e-3);
    EXPECT_NEAR(out->boxes[2] * 512, 1.128 * std::sqrt(113.0), 1e-3);
    EXPECT_NEAR(out->boxes[3] * 512, 1.128 * std::sqrt(113.0), 1e-3);
    // The decoys follow the ball: a shifted twin, an elongated box and a tiny box.
    EXPECT_NEAR((out->boxes[4] - out->boxes[0]) * 512, 1.0, 1e-3);
    EXPECT_NEAR(out->boxes[10] / out->boxes[11], 5.0, 1e-3);
    EXPECT_NEAR(out->boxes[14] * 512, 3.0, 1e-3);
    EXPECT_EQ(queries_at_or_above_half(*out), 4u);
}

TEST(StandInModel, SeesNothingWithoutABrightBlob) {
    TempDir cache;
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    for (float level : {0.f, 70.f, 114.f, 200.f}) {
        auto out = runner.infer(blank_frame(level));
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(queries_at_or_above_half(*out), 0u) << "level " << level;
    }
}

TEST(ModelRunner, ConcurrentSessionsOnOneFrameAgree) {
    TempDir cache;
    const std::vector<float> frame = disc_frame(70, 245, 300, 260, 4);
    std::vector<ModelRunner> runners;
    for (int i = 0; i < 3; ++i) runners.push_back(load_cpu(stand_in_model(), cache.path()));
    std::vector<std::optional<RawOutputs>> outputs(runners.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runners.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) {
                auto out = runners[i].infer(frame);
                if (!out) return;
                outputs[i] = std::move(*out);
            }
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        ASSERT_TRUE(outputs[i].has_value()) << "session " << i;
        EXPECT_EQ(*outputs[i], *outputs[0]) << "session " << i;
    }
}

TEST(ModelRunner, AWrongInputLengthFailsAndLeavesTheRunnerUsable) {
    TempDir cache;
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    for (std::size_t len : {std::size_t{0}, std::size_t{100}, analysis::provider::MODEL_INPUT_LEN + 1}) {
        std::vector<float> wrong(len, 0.f);
        auto out = runner.infer(wrong);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), "model input must hold 786432 values; got " + std::to_string(len));
    }
    EXPECT_TRUE(runner.infer(blank_frame(70)));
}

struct OutputCase {
    std::string model;
    std::string error;  // empty: accepted
    std::size_t queries = 0;
    std::size_t width = 0;
    std::string input_name = "input";
};

TEST(ModelRunner, RecognisesOutputsByShape) {
    const std::string unexpected =
        "Unexpected model outputs: expected logits [numQueries, W] and boxes [numQueries, 4]";
    const OutputCase cases[] = {
        {"v_rank2", "", 300, 2},
        {"v_batch2", unexpected},
        {"v_w1", "", 300, 1},
        {"v_short", "", 300, 2},  // passed on: 299 logit rows for 300 boxes
        {"v_three", "", 300, 7},
        {"v_order", "", 300, 2, "images"},
        {"v_int", "model output `count` is not a float tensor"},
        {"v_q4", "", 4, 2},
        {"v_w4logits", unexpected},
    };
    TempDir cache;
    const auto frame = blank_frame(70);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto runner = ModelRunner::load_with(test_model(c.model), Provider::Cpu, cache.path(), false);
        ASSERT_TRUE(runner) << runner.error();
        EXPECT_EQ(runner->input_name, c.input_name);
        auto out = runner->infer(frame);
        if (!c.error.empty()) {
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error(), c.error);
            continue;
        }
        ASSERT_TRUE(out) << out.error();
        EXPECT_EQ(out->boxes.size(), c.queries * 4);
        EXPECT_EQ(out->logit_width, c.width);
        if (c.model == "v_short") EXPECT_EQ(out->logits.size(), 299u * 2);
        else EXPECT_EQ(out->logits.size(), c.queries * c.width);
    }
}

TEST(ModelRunner, LoadFailuresCarryTheirTexts) {
    TempDir cache;
    struct Case {
        std::filesystem::path model;
        Provider provider;
        std::string error;
    };
    const std::filesystem::path missing = cache / "absent.onnx";
    const Case cases[] = {
        {missing, Provider::Cpu, "File at `" + missing.string() + "` does not exist"},
        {test_model("v_noinput"), Provider::Cpu, "model has no input"},
        // Providers that do not exist here fail before the model file is looked at.
        {missing, Provider::Directml, "DirectML (GPU) is not available on this platform"},
        {missing, Provider::CoremlAne, "CoreML (Neural Engine) is not available on this platform"},
        {missing, Provider::CoremlGpu, "CoreML (GPU) is not available on this platform"},
        {missing, Provider::CoremlCpu, "CoreML (CPU) is not available on this platform"},
        {missing, Provider::Webgpu, "no WebGPU device"},
    };
    for (const auto& c : cases) {
        auto runner = ModelRunner::load_with(c.model, c.provider, cache.path(), false);
        ASSERT_FALSE(runner) << c.error;
        EXPECT_EQ(runner.error(), c.error);
    }
    // No compiled-model folders are made for providers that cannot run.
    EXPECT_TRUE(std::filesystem::is_empty(cache.path()));
}

TEST(ModelRunner, PlainLoadsAndInferencesLeaveNoDiagnosticLines) {
    if (analysis::provider::ort_diag_requested(app::process_env("VELMORA_ORT_DIAG"))) GTEST_SKIP() << "VELMORA_ORT_DIAG is set";
    TempDir cache;
    analysis::provider::take_diagnostic_lines();
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(runner.infer(blank_frame(70)));
    EXPECT_TRUE(analysis::provider::take_diagnostic_lines().empty());
    EXPECT_FALSE(std::filesystem::exists(cache / "ort-verbose.log"));
}

TEST(ModelRunner, ADiagnosticSessionEndsProfilingAtItsHundredthInference) {
    TempDir cache;
    auto runner = ModelRunner::load_with(stand_in_model(), Provider::Cpu, cache.path(), true);
    ASSERT_TRUE(runner) << runner.error();
    EXPECT_EQ(runner->profile_countdown, std::optional<std::uint32_t>(100));
    analysis::provider::take_diagnostic_lines();  // the load's own lines

    const auto frame = blank_frame(70);
    const std::vector<float> wrong(10, 0.f);
    for (int i = 1; i < 100; ++i) {
        // Every tenth call fails; failed calls count as well.
        auto out = i % 10 == 0 ? runner->infer(wrong) : runner->infer(frame);
        EXPECT_EQ(out.has_value(), i % 10 != 0);
    }
    EXPECT_EQ(runner->profile_countdown, std::optional<std::uint32_t>(1));
    EXPECT_TRUE(analysis::provider::take_diagnostic_lines().empty());

    ASSERT_TRUE(runner->infer(frame));
    EXPECT_FALSE(runner->profile_countdown.has_value());
    auto lines = analysis::provider::take_diagnostic_lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "[DIAG] ORT profile of 100 inferences written to ";
    ASSERT_TRUE(lines[0].starts_with(prefix)) << lines[0];
    std::filesystem::path profile = lines[0].substr(prefix.size());
    EXPECT_EQ(profile.parent_path(), cache.path());
    EXPECT_TRUE(profile.filename().string().starts_with("ort-profile"));
    EXPECT_TRUE(std::filesystem::is_regular_file(profile));

    ASSERT_TRUE(runner->infer(frame));
    EXPECT_TRUE(analysis::provider::take_diagnostic_lines().empty());
}

}  // namespace
