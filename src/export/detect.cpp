/*
 * Finds out which hardware encoder and decoder ffmpeg can use by running it on tiny jobs and
 * judging how they end. Both detection calls look in a process-wide cache first, run their trials
 * without holding its lock, then store the answer, Software included. Two calls that miss at the
 * same moment therefore both run the trials, and the later store stands. The command lines are
 * built from the argument helpers in encoders.cpp, so a change there also changes what is tested
 * here.
 */
#include "export/detect.hpp"

#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "export/file_arg.hpp"
#include "export/process.hpp"
#include "export/text.hpp"

namespace exporter {

namespace {

// The hardware families tried, in this order; the first whose trial passes is used, and the
// software encoder when none does. VA-API (Intel and AMD graphics under Linux) comes after the
// vendors' own encoders; VideoToolbox exists only on Apple systems and is tried only there.
#if defined(__APPLE__)
constexpr EncoderBackend ENCODER_TRIALS[] = {EncoderBackend::Nvenc, EncoderBackend::QuickSync, EncoderBackend::Amf,
                                             EncoderBackend::VideoToolbox};
constexpr DecoderKind DECODER_TRIAL = DecoderKind::VideoToolbox;
#else
constexpr EncoderBackend ENCODER_TRIALS[] = {EncoderBackend::Nvenc, EncoderBackend::QuickSync, EncoderBackend::Vaapi,
                                             EncoderBackend::Amf};
constexpr DecoderKind DECODER_TRIAL = DecoderKind::Vaapi;
#endif

template <class Key, class Value>
struct Cache {
    std::mutex mu;
    std::map<Key, Value> entries;

    // Hands out a copy made under the lock, so the result stays valid when another thread stores
    // or clears.
    std::optional<Value> find(const Key& key) {
        std::lock_guard<std::mutex> lock(mu);
        auto it = entries.find(key);
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    void store(const Key& key, Value value) {
        std::lock_guard<std::mutex> lock(mu);
        entries[key] = value;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mu);
        entries.clear();
    }
};

// Process-wide; never destroyed, so exports still running at exit can use them.
Cache<OutputCodec, EncoderKind>& encoder_cache() {
    static auto* cache = new Cache<OutputCodec, EncoderKind>;
    return *cache;
}
Cache<std::string, DecoderKind>& decoder_cache() {
    static auto* cache = new Cache<std::string, DecoderKind>;
    return *cache;
}

// Encodes a frame or two of black with the backend's fixed-quality arguments and discards the
// output. An ffmpeg that cannot be started counts as a failed trial, the same as a non-zero exit.
bool encoder_trial(const std::filesystem::path& ffmpeg, OutputCodec codec, EncoderBackend backend) {
    std::vector<std::string> args{"-y", "-hide_banner", "-loglevel", "error"};
    auto device = encoder_device_args(backend);
    args.insert(args.end(), device.begin(), device.end());
    args.insert(args.end(), {"-f", "lavfi", "-i", "color=c=black:s=1920x1080:d=0.04:r=30", "-vf",
                             encoder_input_filter(codec, backend)});
    auto enc = encoder_args(codec, backend, std::nullopt);
    args.insert(args.end(), enc.begin(), enc.end());
    args.insert(args.end(), {"-f", "null", "-"});
    auto run = run_process(ffmpeg, args);
    return run && run->success();
}

bool decoder_trial(const std::filesystem::path& ffmpeg, const std::string& source) {
    std::vector<std::string> args{"-hide_banner", "-nostdin", "-loglevel", "warning"};
    auto hw = input_args(DECODER_TRIAL);
    args.insert(args.end(), hw.begin(), hw.end());
    // Standing before "-i", "-t" limits how much of the source is read, so a long video costs no
    // more than half a second of decoding.
    args.insert(args.end(), {"-t", "0.5", "-i", file_arg(source), "-map", "0:v:0", "-f", "null", "-"});
    auto run = run_process(ffmpeg, args, {Output::Capture, Output::Capture});
    if (!run || !run->success()) return false;
    std::string err = utf8_lossy(run->err);
    // ffmpeg may fall back to software decoding and still exit with 0, so the status alone does
    // not prove that the hardware worked. Either message on standard error fails the trial.
    return err.find("Failed setup for format") == std::string::npos &&
           err.find("hwaccel initialisation returned error") == std::string::npos;
}

}  // namespace

EncoderKind detect_best_encoder(const std::filesystem::path& ffmpeg, OutputCodec codec) {
    if (auto cached = encoder_cache().find(codec)) return *cached;
    // The trials run at once; the first family in the order that passed wins, as if they had run
    // one after another.
    std::vector<std::future<bool>> trials;
    for (EncoderBackend backend : ENCODER_TRIALS)
        trials.push_back(std::async(std::launch::async, encoder_trial, ffmpeg, codec, backend));
    EncoderKind result{codec, EncoderBackend::Software};
    for (std::size_t i = 0; i < trials.size(); ++i) {
        bool passed = trials[i].get();
        // Software doubles as "nothing chosen yet", so a later pass cannot replace an earlier one:
        // if QuickSync and Amf both pass, QuickSync stays, whichever trial finished first.
        if (passed && result.backend == EncoderBackend::Software) result.backend = ENCODER_TRIALS[i];
    }
    encoder_cache().store(codec, result);
    return result;
}

DecoderKind detect_best_decoder(const std::filesystem::path& ffmpeg, const Probe& probe, const std::string& source) {
    const auto& vc = probe.video_codec;
    // An unknown codec or one outside this list gets Software at once, with no trial and no cache
    // entry.
    if (!vc || (*vc != "h264" && *vc != "hevc" && *vc != "vp9" && *vc != "av1" && *vc != "prores"))
        return DecoderKind::Software;
    // A key looks like "hevc/yuv420p10le", or "hevc/?" without a pixel format. A later source with
    // the same key takes the stored answer and is not tried itself.
    std::string key = *vc + "/" + probe.pix_fmt.value_or("?");
    if (auto cached = decoder_cache().find(key)) return *cached;
    DecoderKind result = decoder_trial(ffmpeg, source) ? DECODER_TRIAL : DecoderKind::Software;
    decoder_cache().store(key, result);
    return result;
}

void reset_detection_caches() {
    encoder_cache().clear();
    decoder_cache().clear();
}

}  // namespace exporter
