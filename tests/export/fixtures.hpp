/*
 * Makes short sample videos by running the ffmpeg sidecar, so tests get sources whose frame rate,
 * keyframe spacing and colour tags are known in advance. Each recipe hands its arguments and a
 * fixed file name to make, which adds the common flags, runs the program and returns the path
 * written. Trouble comes out as std::runtime_error, which GoogleTest reports as a failure of the
 * running test. The folder belongs to the caller and must exist; calling a recipe twice in one
 * folder overwrites the first result.
 */
#pragma once
// Tiny source videos made by the ffmpeg program at test time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/ffmpeg_bin.hpp"
#include "export/process.hpp"

namespace export_fixtures {

// Turns a failed lookup into an exception carrying the lookup's own text, so callers can use the
// path without checking it.
inline std::filesystem::path program(const std::string& name) {
    auto p = ffmpeg_bin::sidecar(name);
    if (!p) throw std::runtime_error(p.error());
    return *p;
}

// Runs ffmpeg with the arguments and the output path last; fails the test when it fails.
inline std::filesystem::path make(const std::filesystem::path& out, std::vector<std::string> args) {
    // With -y an existing file is replaced without a question, and -nostdin keeps ffmpeg from
    // waiting on the terminal. The error log level keeps the captured text down to what belongs in
    // the exception.
    std::vector<std::string> full{"-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
    full.insert(full.end(), args.begin(), args.end());
    // ffmpeg applies options to the next file named, so the caller's options after the last input
    // act on this output.
    full.push_back(out.string());
    auto run = exporter::run_process(program("ffmpeg"), full, {exporter::Output::Discard, exporter::Output::Capture});
    // Covers two failures: the program could not be run, where the text is in run.error(), and it
    // ran but failed, where the text is its error stream.
    if (!run || !run->success()) throw std::runtime_error("fixture failed: " + (run ? run->err : run.error()));
    return out;
}

// H.264 + AAC at 30000/1001 fps with a keyframe every 60 frames (2.002 s).
inline std::filesystem::path sdr_h264_aac(const std::filesystem::path& dir, const std::string& size = "320x180",
                                          int seconds = 12) {
    // One length serves both the picture and the tone, so the two streams end together.
    std::string d = std::to_string(seconds);
    // The zero scene-cut threshold stops x264 from adding keyframes of its own, so only -g places
    // them. With the default 12 seconds there are 360 frames and six keyframes, at frames 0, 60
    // and so on up to 300.
    return make(dir / "sdr_h264.mp4", {"-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=s=" + size + ":r=30000/1001:d=" + d,
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "sine=f=440:d=" + d + ":sample_rate=48000",
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "ultrafast",
                                       "-g",
                                       "60",
                                       "-sc_threshold",
                                       "0",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-c:a",
                                       "aac",
                                       "-b:a",
                                       "96k",
                                       "-shortest"});
}

// BT.601 (smpte170m) H.264 without audio, 25 fps.
inline std::filesystem::path bt601_no_audio(const std::filesystem::path& dir, int seconds = 4) {
    // The scene-cut threshold is left alone here, so -g 50 is only an upper limit: keyframes are
    // at most 2 s apart at 25 fps.
    return make(dir / "noaudio_601.mp4",
                {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=" + std::to_string(seconds), "-c:v", "libx264",
                 "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", "-colorspace", "smpte170m",
                 "-color_primaries", "smpte170m", "-color_trc", "smpte170m"});
}

inline const char* HDR10_MASTER = "G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)";

// HDR10 PQ 10-bit HEVC with mastering display and content light level.
inline std::filesystem::path hdr10(const std::filesystem::path& dir, int seconds = 4) {
    // The colour description is given twice: the x265 parameters write it into the HEVC stream
    // itself, the -color options set it on ffmpeg's side.
    return make(dir / "hdr10.mp4",
                {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=" + std::to_string(seconds), "-c:v", "libx265",
                 "-pix_fmt", "yuv420p10le", "-x265-params",
                 std::string("colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:hdr10=1:master-display=") +
                     HDR10_MASTER + ":max-cll=1000,400:keyint=60:log-level=error",
                 "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc", "-tag:v", "hvc1"});
}

// HLG 10-bit HEVC.
inline std::filesystem::path hlg(const std::filesystem::path& dir) {
    // Carries no mastering display or light level values, unlike the PQ source, so the transfer
    // tag is what marks it as HDR.
    return make(dir / "hlg.mp4",
                {"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=2", "-c:v", "libx265", "-pix_fmt", "yuv420p10le",
                 "-x265-params", "log-level=error:colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc",
                 "-color_primaries", "bt2020", "-color_trc", "arib-std-b67", "-colorspace", "bt2020nc"});
}

}  // namespace export_fixtures
