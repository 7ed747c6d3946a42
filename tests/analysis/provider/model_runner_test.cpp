#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/provider/diagnostic_lines.hpp"
#include "analysis/provider/environment.hpp"
#include "analysis/provider/model_runner.hpp"
#include "analysis/provider/models.hpp"
#include "app/app_paths.hpp"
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

// Diagnostics are off here, so a runner from this helper has no profile countdown. The caller owns
// the runner, which is moved out of the load result.
ModelRunner load_cpu(const std::filesystem::path& model, const std::filesystem::path& cache) {
    auto runner = ModelRunner::load_with(model, Provider::Cpu, cache, false);
    if (!runner) ADD_FAILURE() << runner.error();
    return std::move(*runner);
}

// Just the first column of each row is scored; with a width of 2, query q is read at index 2q. A
// sigmoid of at least 0.5 is the same as a logit of at least 0.
std::size_t queries_at_or_above_half(const RawOutputs& out) {
    std::size_t n = 0;
    for (std::size_t q = 0; q * out.logit_width < out.logits.size(); ++q)
        if (sigmoid(out.logits[q * out.logit_width]) >= 0.5f) ++n;
    return n;
}

TEST(StandInModel, GivesOneObjectQueryForOneDiscWithItsDecoys) {
    TempDir cache;
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    EXPECT_EQ(runner.input_name, "input");
    EXPECT_FALSE(runner.profile_countdown.has_value());

    // White disc of radius 6 (113 pixels) at column 100, row 200 on a dark grey picture.
    auto out = runner.infer(disc_frame(70, 255, 100, 200, 6));
    ASSERT_TRUE(out) << out.error();
    ASSERT_EQ(out->logit_width, 2u);
    ASSERT_EQ(out->boxes.size(), 300u * 4);
    ASSERT_EQ(out->logits.size(), 300u * 2);
    // Query 0: 4 x the mean excess over the threshold plus 0.05 x the root of the pixel count.
    const float logit = 4 * (testing_support::normalised(0, 255) - 1.5f) + 0.05f * std::sqrt(113.0f);
    EXPECT_NEAR(out->logits[0], logit, 1e-4);
    EXPECT_NEAR(sigmoid(out->logits[0]), 0.971450f, 1e-5);
    EXPECT_FLOAT_EQ(out->logits[1], 3.0f);  // the no-object column
    // (cx, cy, w, h) as fractions of the canvas: the disc's centre and diameter.
    EXPECT_NEAR(out->boxes[0] * 512, 100.5, 1e-3);
    EXPECT_NEAR(out->boxes[1] * 512, 200.5, 1e-3);
    EXPECT_NEAR(out->boxes[2] * 512, 1.128 * std::sqrt(113.0), 1e-3);
    EXPECT_NEAR(out->boxes[3] * 512, 1.128 * std::sqrt(113.0), 1e-3);
    // The other object queries are empty: logit -8, zero box.
    for (std::size_t q = 1; q < 8; ++q) {
        EXPECT_FLOAT_EQ(out->logits[q * 2], -8.0f) << q;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(out->boxes[q * 4 + i], 0.0f) << q;
    }
    // Queries 8-10 are the decoys of query 0: a shifted twin, an elongated box and a tiny box.
    const float* twin = &out->boxes[8 * 4];
    const float* elongated = &out->boxes[9 * 4];
    const float* tiny = &out->boxes[10 * 4];
    // The twin is one pixel to the right. Each decoy's logit lies a fixed step below that of query
    // 0, so the strongest of the four is still the real disc.
    EXPECT_NEAR((twin[0] - out->boxes[0]) * 512, 1.0, 1e-3);
    EXPECT_NEAR(elongated[2] / elongated[3], 5.0, 1e-3);
    EXPECT_NEAR(tiny[2] * 512, 3.0, 1e-3);
    EXPECT_NEAR(out->logits[8 * 2], logit - 0.5f, 1e-4);
    EXPECT_NEAR(out->logits[9 * 2], logit - 0.2f, 1e-4);
    EXPECT_NEAR(out->logits[10 * 2], logit - 0.3f, 1e-4);
    // Query 0 and its three decoys, whose logits of about 3.03, 3.33 and 3.23 all lie above 0.
    EXPECT_EQ(queries_at_or_above_half(*out), 4u);
}

// A flat disc gives one object query at its centre, whatever its size (up to the measuring
// window) and its place among the 8 x 8 cells of the model.
TEST(StandInModel, GivesOneObjectQueryPerDiscOfAnySize) {
    TempDir cache;
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    for (int radius : {1, 2, 4, 6, 9, 12, 16})
        for (int offset : {0, 1, 3, 4, 6, 7}) {
            SCOPED_TRACE("radius " + std::to_string(radius) + ", offset " + std::to_string(offset));
            // 200 is a multiple of 8, so the offset is the disc's column within its cell. The row
            // moves by a different step: offset 3 gives row 301, which is column 3 and row 5 of a
            // cell, counted from 0.
            const int cx = 200 + offset, cy = 300 + (offset * 3) % 8;
            auto out = runner.infer(disc_frame(70, 255, cx, cy, radius));
            ASSERT_TRUE(out) << out.error();
            EXPECT_EQ(queries_at_or_above_half(*out), 4u);  // the disc and the decoys of query 0
            EXPECT_NEAR(out->boxes[0] * 512, cx + 0.5, 1e-3);
            EXPECT_NEAR(out->boxes[1] * 512, cy + 0.5, 1e-3);
        }
}

TEST(StandInModel, KeepsTheEightStrongestObjectsInDescendingScore) {
    TempDir cache;
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    // Ten discs on a grid, 100 pixels apart, each a little brighter than the one before.
    std::vector<testing_support::Disc> discs;
    // Discs 0 to 4 lie on row 150 and 5 to 9 on row 350, with levels from 220 to 251.5. Even level
    // 220 normalises to about 1.65, above the 1.5 threshold, so discs 0 and 1 are left out for
    // their rank and not for being too dark.
    for (int i = 0; i < 10; ++i) discs.push_back({60 + 100 * (i % 5), 150 + 200 * (i / 5), 5, 220.0f + 3.5f * i});
    auto out = runner.infer(testing_support::discs_frame(70, discs));
    ASSERT_TRUE(out) << out.error();
    for (std::size_t q = 0; q < 8; ++q) {
        SCOPED_TRACE(q);
        EXPECT_GT(sigmoid(out->logits[q * 2]), 0.5f);
        // The order must be strict; two equal logits would leave the match between query and disc
        // open.
        if (q > 0) {
            EXPECT_LT(out->logits[q * 2], out->logits[(q - 1) * 2]);
        }
        // brightest first: disc 9, 8, ..., 2
        const auto& d = discs[9 - q];
        EXPECT_NEAR(out->boxes[q * 4] * 512, d.cx + 0.5, 1e-2);
        EXPECT_NEAR(out->boxes[q * 4 + 1] * 512, d.cy + 0.5, 1e-2);
    }
    EXPECT_EQ(queries_at_or_above_half(*out), 8u + 3u);  // eight objects and the decoys of the first
}

TEST(StandInModel, SeesNothingWithoutABrightBlob) {
    TempDir cache;
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    // The brightest of these, 200, normalises to about 1.31 in channel 0 and so stays under the
    // 1.5 threshold.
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
    // One slot per session, sized before the threads start. Each thread writes to its own slot and
    // its own runner, and the frame is just read, so no lock is needed.
    std::vector<std::optional<RawOutputs>> outputs(runners.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runners.size(); ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 5; ++k) {
                auto out = runners[i].infer(frame);
                // A failed call ends the thread. If it was the first one, the slot stays empty and
                // the check after the joins reports it.
                if (!out) return;
                outputs[i] = std::move(*out);
            }
        });
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        ASSERT_TRUE(outputs[i].has_value()) << "session " << i;
        // The comparison is exact, without a tolerance, so parallel sessions must give the very
        // same floats.
        EXPECT_EQ(*outputs[i], *outputs[0]) << "session " << i;
    }
}

TEST(ModelRunner, AWrongInputLengthFailsAndLeavesTheRunnerUsable) {
    TempDir cache;
    ModelRunner runner = load_cpu(stand_in_model(), cache.path());
    // Empty, far too short and one value too long. The required 786432 is 3 channels of 512 x 512.
    for (std::size_t len : {std::size_t{0}, std::size_t{100}, analysis::provider::MODEL_INPUT_LEN + 1}) {
        std::vector<float> wrong(len, 0.f);
        auto out = runner.infer(wrong);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), "model input must hold 786432 values; got " + std::to_string(len));
    }
    // The same runner must still accept a correct frame after three refusals.
    EXPECT_TRUE(runner.infer(blank_frame(70)));
}

// What one model should give. The query count is checked against the boxes, at four values per
// query; for a refused model the counts are not looked at.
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
    // v_short shows that the runner does not compare the two row counts: it returns 598 logits
    // beside 1200 box values, and the caller has to cope with the difference.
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
        // Each model loads, the refused ones included; the outputs are judged at the first
        // inference.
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
    // The absent file is used with almost every provider, so the error text tells which check came
    // first.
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
    if (analysis::provider::ort_diag_requested(app::process_env("VELMORA_ORT_DIAG")))
        GTEST_SKIP() << "VELMORA_ORT_DIAG is set";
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
    // Without this, the load's own lines would be mixed with those of the profile below.
    analysis::provider::take_diagnostic_lines();  // the load's own lines

    const auto frame = blank_frame(70);
    const std::vector<float> wrong(10, 0.f);
    // 99 calls bring the countdown from 100 to 1, nine of them failing (10, 20 and so on up to
    // 90). If failures did not count, 10 would be left.
    for (int i = 1; i < 100; ++i) {
        // Every tenth call fails; failed calls count as well.
        auto out = i % 10 == 0 ? runner->infer(wrong) : runner->infer(frame);
        EXPECT_EQ(out.has_value(), i % 10 != 0);
    }
    EXPECT_EQ(runner->profile_countdown, std::optional<std::uint32_t>(1));
    EXPECT_TRUE(analysis::provider::take_diagnostic_lines().empty());

    // The hundredth call ends the profile: the countdown is cleared and one line names the file.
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

    // With the countdown gone, a further inference works as before and reports nothing.
    ASSERT_TRUE(runner->infer(frame));
    EXPECT_TRUE(analysis::provider::take_diagnostic_lines().empty());
}

}  // namespace
