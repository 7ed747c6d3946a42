/*
 * Checks the tables that turn a codec and a backend into ffmpeg arguments: encoder options, device
 * options, the filter in front of the encoder, and the labels shown for encoders and decoders. The
 * functions are compared by value and start no program. Whole lists are compared, so the order of
 * the options counts as well as their content.
 */
#include "export/encoders.hpp"

#include <gtest/gtest.h>

using exporter::DecoderKind;
using exporter::EncoderBackend;
using exporter::EncoderKind;
using exporter::OutputCodec;
using Args = std::vector<std::string>;

TEST(EncoderArgs, FixedQualityAndBitrateFormsPerBackend) {
    struct Case {
        OutputCodec codec;
        EncoderBackend backend;
        // Empty selects the fixed-quality form of the backend, such as -crf or -qp; a value
        // selects the bitrate form.
        std::optional<std::uint64_t> bitrate;
        Args want;
    };
    // In the bitrate form -maxrate is 1.5 times the rate, rounded down, and -bufsize twice the
    // rate: 5000001 gives 7500001 and 10000002. At the largest 64-bit value both stay at that
    // maximum instead of wrapping round. VideoToolbox gets -b:v alone. HEVC rows carry the main10
    // profile and end with the hvc1 tag. NVENC needs -b:v 0 beside -cq, or its default bitrate
    // would limit the quality.
    const Case cases[] = {
        {OutputCodec::H264,
         EncoderBackend::VideoToolbox,
         {},
         {"-c:v", "h264_videotoolbox", "-prio_speed", "1", "-q:v", "65"}},
        {OutputCodec::Hevc,
         EncoderBackend::Software,
         8000000,
         {"-c:v", "libx265", "-profile:v", "main10", "-preset", "faster", "-b:v", "8000000", "-maxrate", "12000000",
          "-bufsize", "16000000", "-tag:v", "hvc1"}},
        {OutputCodec::H264,
         EncoderBackend::Amf,
         5000001,
         {"-c:v", "h264_amf", "-quality", "speed", "-b:v", "5000001", "-maxrate", "7500001", "-bufsize", "10000002",
          "-rc", "vbr_peak"}},
        {OutputCodec::Hevc,
         EncoderBackend::VideoToolbox,
         40000000,
         {"-c:v", "hevc_videotoolbox", "-profile:v", "main10", "-prio_speed", "1", "-b:v", "40000000", "-tag:v",
          "hvc1"}},
        {OutputCodec::H264,
         EncoderBackend::Nvenc,
         6000000,
         {"-c:v", "h264_nvenc", "-preset", "p4", "-rc", "vbr", "-b:v", "6000000", "-maxrate", "9000000", "-bufsize",
          "12000000"}},
        {OutputCodec::Hevc,
         EncoderBackend::Nvenc,
         {},
         {"-c:v", "hevc_nvenc", "-profile:v", "main10", "-preset", "p4", "-rc", "vbr", "-cq", "19", "-b:v", "0",
          "-tag:v", "hvc1"}},
        {OutputCodec::H264,
         EncoderBackend::QuickSync,
         {},
         {"-c:v", "h264_qsv", "-preset", "veryfast", "-global_quality", "20"}},
        {OutputCodec::H264,
         EncoderBackend::Amf,
         {},
         {"-c:v", "h264_amf", "-quality", "speed", "-rc", "cqp", "-qp_i", "20", "-qp_p", "20"}},
        {OutputCodec::H264, EncoderBackend::Vaapi, {}, {"-c:v", "h264_vaapi", "-qp", "20"}},
        {OutputCodec::H264,
         EncoderBackend::Vaapi,
         1000,
         {"-c:v", "h264_vaapi", "-b:v", "1000", "-maxrate", "1500", "-bufsize", "2000", "-rc_mode", "VBR"}},
        {OutputCodec::H264, EncoderBackend::Software, {}, {"-c:v", "libx264", "-preset", "veryfast", "-crf", "18"}},
        {OutputCodec::Hevc,
         EncoderBackend::Software,
         {},
         {"-c:v", "libx265", "-profile:v", "main10", "-preset", "faster", "-crf", "20", "-tag:v", "hvc1"}},
        {OutputCodec::H264,
         EncoderBackend::Software,
         18446744073709551615ull,
         {"-c:v", "libx264", "-preset", "veryfast", "-b:v", "18446744073709551615", "-maxrate", "18446744073709551615",
          "-bufsize", "18446744073709551615"}},
    };
    // The 0 printed for an empty bitrate is only for the failure message; the function itself gets
    // the empty value.
    for (const auto& c : cases)
        EXPECT_EQ(exporter::encoder_args(c.codec, c.backend, c.bitrate), c.want)
            << exporter::encoder_for(c.codec, c.backend) << " " << c.bitrate.value_or(0);
}

TEST(EncoderArgs, OnlyVaapiNeedsARenderDeviceBeforeTheInput) {
    auto vaapi = exporter::encoder_device_args(EncoderBackend::Vaapi);
    // The size is asserted because the next lines index both entries, and a failure has to stop
    // the test first.
    ASSERT_EQ(vaapi.size(), 2u);
    EXPECT_EQ(vaapi[0], "-vaapi_device");
    // Only the start of the path is checked, since the number of the render node depends on the
    // machine.
    EXPECT_TRUE(vaapi[1].starts_with("/dev/dri/renderD")) << vaapi[1];
    // For these backends the empty list can be added to a command line without changing it.
    for (auto b : {EncoderBackend::Nvenc, EncoderBackend::QuickSync, EncoderBackend::Amf, EncoderBackend::VideoToolbox,
                   EncoderBackend::Software})
        EXPECT_TRUE(exporter::encoder_device_args(b).empty());
}

// HEVC is encoded in 10 bits, so its rows use p010le for hardware and yuv420p10le for software,
// while H264 stays with 8-bit formats. Only VA-API adds hwupload, because its encoder takes frames
// from GPU memory; the format conversion must come before the upload.
TEST(EncoderInputFilter, PixelFormatPerCodecAndBackend) {
    struct Case {
        OutputCodec codec;
        EncoderBackend backend;
        const char* want;
    };
    const Case cases[] = {
        {OutputCodec::H264, EncoderBackend::Vaapi, "format=nv12,hwupload"},
        {OutputCodec::Hevc, EncoderBackend::Vaapi, "format=p010le,hwupload"},
        {OutputCodec::Hevc, EncoderBackend::VideoToolbox, "format=p010le"},
        {OutputCodec::Hevc, EncoderBackend::Software, "format=yuv420p10le"},
        {OutputCodec::H264, EncoderBackend::QuickSync, "format=nv12"},
        {OutputCodec::H264, EncoderBackend::Amf, "format=nv12"},
        {OutputCodec::H264, EncoderBackend::Nvenc, "format=yuv420p"},
        {OutputCodec::H264, EncoderBackend::VideoToolbox, "format=yuv420p"},
        {OutputCodec::H264, EncoderBackend::Software, "format=yuv420p"},
    };
    for (const auto& c : cases) EXPECT_EQ(exporter::encoder_input_filter(c.codec, c.backend), c.want) << c.want;
}

TEST(EncoderAndDecoderNames, LabelsAndInputArguments) {
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma inside them would split the macro argument.
    EXPECT_EQ((EncoderKind{OutputCodec::H264, EncoderBackend::Software}.name()), "software, fallback (libx264)");
    // The software label depends on the codec as well, libx265 here against libx264 above, and
    // both say that this is the fallback.
    EXPECT_EQ((EncoderKind{OutputCodec::Hevc, EncoderBackend::Software}.name()), "software, fallback (libx265)");
    EXPECT_EQ((EncoderKind{OutputCodec::H264, EncoderBackend::VideoToolbox}.name()),
              "Apple VideoToolbox (h264_videotoolbox)");
    EXPECT_EQ((EncoderKind{OutputCodec::Hevc, EncoderBackend::QuickSync}.name()), "Intel Quick Sync (hevc_qsv)");
    EXPECT_EQ((EncoderKind{OutputCodec::H264, EncoderBackend::Nvenc}.name()), "NVIDIA NVENC (h264_nvenc)");
    EXPECT_EQ((EncoderKind{OutputCodec::Hevc, EncoderBackend::Amf}.name()), "AMD AMF (hevc_amf)");
    EXPECT_EQ((EncoderKind{OutputCodec::H264, EncoderBackend::Vaapi}.name()), "VA-API (h264_vaapi)");

    // Each hardware decoder becomes a -hwaccel pair, which ffmpeg accepts only as an input option,
    // so it has to stand before the -i it belongs to.
    EXPECT_EQ(exporter::input_args(DecoderKind::VideoToolbox), (Args{"-hwaccel", "videotoolbox"}));
    EXPECT_EQ(exporter::input_args(DecoderKind::Cuda), (Args{"-hwaccel", "cuda"}));
    EXPECT_EQ(exporter::input_args(DecoderKind::D3d11va), (Args{"-hwaccel", "d3d11va"}));
    EXPECT_EQ(exporter::input_args(DecoderKind::Vaapi), (Args{"-hwaccel", "vaapi"}));
    // Software decoding is ffmpeg's default, so it adds no arguments.
    EXPECT_EQ(exporter::input_args(DecoderKind::Software), Args{});
    EXPECT_EQ(exporter::decoder_label(DecoderKind::Software), "software");
    // The name in brackets is the same word that -hwaccel receives for this decoder.
    EXPECT_EQ(exporter::decoder_label(DecoderKind::VideoToolbox), "hardware (videotoolbox)");
}
