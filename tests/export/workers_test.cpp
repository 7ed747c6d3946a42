/*
 * Checks how the worker count is planned and in which order other decoders and encoders are tried
 * after a failure. Each planning row feeds a source description and a thread count to
 * plan_workers, then passes the plan on to describe_workers, so the numbers and the sentence built
 * from them are checked together. The second test compares whole chains, order included.
 */
#include "export/workers.hpp"

#include <gtest/gtest.h>

using exporter::DecoderKind;
using exporter::EncoderBackend;
using exporter::EncoderKind;
using exporter::OutputCodec;

TEST(WorkerPlan, CapsBySourceAndDecoderAndAvailableThreads) {
    struct Case {
        std::optional<std::string> codec;
        // Halving needs both sizes: a height of 4320 with no width keeps the cap at 8. With both
        // known, 1921x1080 is already above 1080p and halves the h264 software cap from 8 to 4.
        std::optional<std::uint32_t> width, height;
        DecoderKind decoder;
        unsigned available;
        // In these rows count is the smaller of cap and available, but at least 1: 10 threads
        // under cap 8 give 8, and 0 threads give 1.
        unsigned count, cap;
        bool halved;
        std::string line;
    };
    const Case cases[] = {
        {"hevc", 3840, 2160, DecoderKind::Software, 10, 2, 2, true,
         "Using 2 workers (software decode, above 1080p \u2014 cap 2)"},
        {"h264", 1920, 1080, DecoderKind::VideoToolbox, 10, 8, 8, false,
         "Using 8 workers (hardware decode \u2014 cap 8)"},
        {"av1", 1280, 720, DecoderKind::Software, 15, 4, 4, false, "Using 4 workers (software decode \u2014 cap 4)"},
        {"hevc", 1280, 720, DecoderKind::VideoToolbox, 15, 8, 8, false,
         "Using 8 workers (hardware decode \u2014 cap 8)"},
        {"h264", 1921, 1080, DecoderKind::Software, 15, 4, 4, true,
         "Using 4 workers (software decode, above 1080p \u2014 cap 4)"},
        {"h264", 4000000000u, 4000000000u, DecoderKind::Software, 15, 4, 4, true,
         "Using 4 workers (software decode, above 1080p \u2014 cap 4)"},  // no 32-bit overflow
        {"h264", std::nullopt, 4320, DecoderKind::Software, 15, 8, 8, false,
         "Using 8 workers (software decode \u2014 cap 8)"},
        {std::nullopt, std::nullopt, std::nullopt, DecoderKind::Software, 1, 1, 8, false,
         "Using 1 workers (software decode \u2014 cap 8)"},
        {"h264", 320, 180, DecoderKind::Software, 0, 1, 8, false, "Using 1 workers (software decode \u2014 cap 8)"},
    };
    for (const auto& c : cases) {
        exporter::Probe p;
        p.video_codec = c.codec;
        p.width = c.width;
        p.height = c.height;
        auto plan = exporter::plan_workers(c.decoder, p, c.available);
        EXPECT_EQ(plan.count, c.count) << c.line;
        EXPECT_EQ(plan.cap, c.cap) << c.line;
        EXPECT_EQ(plan.halved, c.halved) << c.line;
        EXPECT_EQ(exporter::describe_workers(plan, c.decoder), c.line);
    }
    // The result depends on the machine, so just the lower bound is fixed.
    EXPECT_GE(exporter::available_threads(), 1u);
}

TEST(AttemptChain, SoftwareDecodeThenSoftwareEncodeAfterHardware) {
    const EncoderKind vt{OutputCodec::Hevc, EncoderBackend::VideoToolbox};
    const EncoderKind sw{OutputCodec::Hevc, EncoderBackend::Software};
    using Chain = std::vector<exporter::Attempt>;
    EXPECT_EQ(exporter::attempt_chain(DecoderKind::Software, sw), (Chain{{DecoderKind::Software, sw}}));
    EXPECT_EQ(exporter::attempt_chain(DecoderKind::VideoToolbox, sw),
              (Chain{{DecoderKind::VideoToolbox, sw}, {DecoderKind::Software, sw}}));
    EXPECT_EQ(exporter::attempt_chain(DecoderKind::Software, vt),
              (Chain{{DecoderKind::Software, vt}, {DecoderKind::Software, sw}}));
    // Decoding falls back first and encoding second; hardware decode paired with software encode
    // is not part of this chain.
    EXPECT_EQ(exporter::attempt_chain(DecoderKind::VideoToolbox, vt),
              (Chain{{DecoderKind::VideoToolbox, vt}, {DecoderKind::Software, vt}, {DecoderKind::Software, sw}}));
}
