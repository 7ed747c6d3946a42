/*
 * Turns a codec and a backend into the ffmpeg options that use them, and into names for the log.
 * No state is kept and no program is run, though choosing the VA-API device reads /dev/dri on each
 * call. The parts meet on one command line: the device arguments open the device that the filter's
 * "hwupload" sends frames to, and the encoder arguments name the encoder that takes those frames.
 * All of them must be given the same backend, and the filter and encoder the same codec, or the
 * pixel format will not suit the encoder.
 */
#include "export/encoders.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>

namespace exporter {

std::string encoder_for(OutputCodec codec, EncoderBackend backend) {
    bool hevc = codec == OutputCodec::Hevc;
    switch (backend) {
        case EncoderBackend::Nvenc: return hevc ? "hevc_nvenc" : "h264_nvenc";
        case EncoderBackend::QuickSync: return hevc ? "hevc_qsv" : "h264_qsv";
        case EncoderBackend::Amf: return hevc ? "hevc_amf" : "h264_amf";
        case EncoderBackend::VideoToolbox: return hevc ? "hevc_videotoolbox" : "h264_videotoolbox";
        case EncoderBackend::Vaapi: return hevc ? "hevc_vaapi" : "h264_vaapi";
        // Software leaves the switch and gets the library encoders named below it.
        case EncoderBackend::Software: break;
    }
    return hevc ? "libx265" : "libx264";
}

std::string backend_label(EncoderBackend backend) {
    switch (backend) {
        case EncoderBackend::Nvenc: return "NVIDIA NVENC";
        case EncoderBackend::QuickSync: return "Intel Quick Sync";
        case EncoderBackend::Amf: return "AMD AMF";
        case EncoderBackend::VideoToolbox: return "Apple VideoToolbox";
        case EncoderBackend::Vaapi: return "VA-API";
        case EncoderBackend::Software: break;
    }
    return "software, fallback";
}

std::string EncoderKind::name() const { return backend_label(backend) + " (" + encoder_for(codec, backend) + ")"; }

namespace {
// A null pointer stands for software decoding. Both input_args and decoder_label test for it, so
// the options and the log line agree on what counts as hardware.
const char* hwaccel_name(DecoderKind kind) {
    switch (kind) {
        case DecoderKind::VideoToolbox: return "videotoolbox";
        case DecoderKind::Cuda: return "cuda";
        case DecoderKind::D3d11va: return "d3d11va";
        case DecoderKind::Vaapi: return "vaapi";
        case DecoderKind::Software: break;
    }
    return nullptr;
}
}  // namespace

std::vector<std::string> input_args(DecoderKind kind) {
    if (const char* name = hwaccel_name(kind)) return {"-hwaccel", name};
    return {};
}

std::string decoder_label(DecoderKind kind) {
    if (const char* name = hwaccel_name(kind)) return std::string("hardware (") + name + ")";
    return "software";
}

std::string encoder_input_filter(OutputCodec codec, EncoderBackend backend) {
    std::string pix;
    // HEVC output is 10-bit, in line with the main10 profile set by encoder_args; the hardware
    // encoders are given p010le and libx265 the planar form. H.264 output is 8-bit.
    if (codec == OutputCodec::Hevc) {
        pix = backend == EncoderBackend::Software ? "yuv420p10le" : "p010le";
    } else {
        bool nv12 =
            backend == EncoderBackend::QuickSync || backend == EncoderBackend::Amf || backend == EncoderBackend::Vaapi;
        pix = nv12 ? "nv12" : "yuv420p";
    }
    std::string filter = "format=" + pix;
    // The upload must come last, because the format conversion works on frames in system memory.
    // H.264 gives "format=nv12,hwupload".
    if (backend == EncoderBackend::Vaapi) filter += ",hwupload";
    return filter;
}

namespace {
std::string vaapi_render_device() {
    std::vector<std::string> nodes;
    std::error_code ec;
    // A missing or unreadable /dev/dri sets ec instead of throwing; the list then stays empty and
    // the default node is returned.
    for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.starts_with("renderD")) nodes.push_back(it->path().string());
    }
    if (nodes.empty()) return "/dev/dri/renderD128";
    // Directory order is unspecified, so the smallest path is taken to get the same node each
    // time: of renderD129 and renderD128, the latter.
    return *std::min_element(nodes.begin(), nodes.end());
}
}  // namespace

std::vector<std::string> encoder_device_args(EncoderBackend backend) {
    if (backend != EncoderBackend::Vaapi) return {};
    return {"-vaapi_device", vaapi_render_device()};
}

std::vector<std::string> encoder_args(OutputCodec codec, EncoderBackend backend, std::optional<std::uint64_t> bitrate) {
    bool hevc = codec == OutputCodec::Hevc;
    std::vector<std::string> args{"-c:v", encoder_for(codec, backend)};
    if (hevc) args.insert(args.end(), {"-profile:v", "main10"});

    // The first list goes on the command line in either case, the second only when there is no
    // bitrate. Rate-control options that would clash with a bitrate therefore belong in the
    // second.
    std::vector<std::string> fixed, quality;
    switch (backend) {
        case EncoderBackend::Nvenc:
            fixed = {"-preset", "p4", "-rc", "vbr"};
            // A zero "-b:v" removes the default bitrate target, leaving "-cq" to decide the
            // quality.
            quality = {"-cq", "19", "-b:v", "0"};
            break;
        case EncoderBackend::QuickSync:
            fixed = {"-preset", "veryfast"};
            quality = {"-global_quality", "20"};
            break;
        case EncoderBackend::Amf:
            fixed = {"-quality", "speed"};
            quality = {"-rc", "cqp", "-qp_i", "20", "-qp_p", "20"};
            break;
        case EncoderBackend::VideoToolbox:
            fixed = {"-prio_speed", "1"};
            quality = {"-q:v", "65"};
            break;
        case EncoderBackend::Vaapi: quality = {"-qp", "20"}; break;
        case EncoderBackend::Software:
            fixed = {"-preset", hevc ? "faster" : "veryfast"};
            quality = {"-crf", hevc ? "20" : "18"};
            break;
    }
    args.insert(args.end(), fixed.begin(), fixed.end());
    if (!bitrate) {
        args.insert(args.end(), quality.begin(), quality.end());
    } else {
        std::uint64_t b = *bitrate;
        args.insert(args.end(), {"-b:v", std::to_string(b)});
        if (backend != EncoderBackend::VideoToolbox) {
            // floor(3b/2) and 2b, saturating instead of wrapping for absurd source rates.
            constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
            // A bitrate of 8000000 gives a maxrate of 12000000 and a bufsize of 16000000. The
            // comparisons are arranged so that they cannot overflow themselves.
            std::uint64_t maxrate = b > max - b / 2 ? max : b + b / 2;
            std::uint64_t bufsize = b > max / 2 ? max : b * 2;
            args.insert(args.end(), {"-maxrate", std::to_string(maxrate), "-bufsize", std::to_string(bufsize)});
        }
        // AMF gets its "-rc" here or from the quality list, never from both.
        if (backend == EncoderBackend::Amf) args.insert(args.end(), {"-rc", "vbr_peak"});
        if (backend == EncoderBackend::Vaapi) args.insert(args.end(), {"-rc_mode", "VBR"});
    }
    // Apple's players expect the hvc1 tag on HEVC in MP4; concat_args sets it again for the joined
    // file.
    if (hevc) args.insert(args.end(), {"-tag:v", "hvc1"});
    return args;
}

}  // namespace exporter
