/*
 * Opens a local video file, decodes its first video track that is not an attached picture, and
 * hands the frames to a callback with times in microseconds. decode() sets up demuxer and decoder,
 * seeks when a start is given, then alternates between sending one packet and calling
 * Session::drain(), which passes ready frames through deliver(). At the end of the file a null
 * packet and a last drain bring out the frames still held back. Session also counts timestamps
 * that step backwards, and finish() turns a nonzero count into an error in place of the video's
 * information.
 */
#include "analysis/decode/decoder_ffmpeg.hpp"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "analysis/decode/bgra_converter.hpp"
#include "analysis/decode/pending_picture.hpp"
#include "util/log.hpp"
#include "util/number_text.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

namespace analysis::decoder_ffmpeg {
namespace {

using decoder::DecodeError;
using decoder::DecodeResult;

// Containers a recorded match comes in. Demuxers that pull in other files or URLs (playlists,
// concatenation lists, image sequences) are not among them.
constexpr const char* kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts";

// FFmpeg writes to stderr unless told otherwise; its warnings go to the process log instead.
void route_av_log(void* avcl, int level, const char* fmt, va_list args) {
    // FFmpeg's level numbers grow as messages get less severe, so this drops informational and
    // debug output.
    if (level > AV_LOG_WARNING) return;
    // av_log_format_line2 keeps in this flag whether the next piece of text starts a new line and
    // needs a prefix. FFmpeg can log from its own decoding threads, so each thread has its own
    // flag.
    thread_local int print_prefix = 1;
    char line[1024];
    va_list copy;
    // Formatting consumes a va_list, so it works on a copy and the caller's stays usable.
    va_copy(copy, args);
    av_log_format_line2(avcl, level, fmt, copy, line, sizeof line, &print_prefix);
    va_end(copy);
    std::string_view text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (!text.empty()) util::log::warn("ffmpeg", text);
}

void install_av_log_once() {
    // The callback is global to the process, so the first decode() installs it and later or
    // concurrent ones leave it alone.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(route_av_log); });
}

std::string av_text(int averror) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(averror, buf, sizeof buf) < 0) return "error " + std::to_string(averror);
    return buf;
}

// These deleters pass the address of their own parameter because the FFmpeg functions null the
// pointer they are given. Closing the format context also closes the file it opened.
struct FormatCloser {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

constexpr AVRational kMicros{1, 1000000};

// Rounds to the nearest microsecond: 3003 ticks of 1/90000 s are 33366.67, so 33367. PASS_MINMAX
// hands INT64_MIN and INT64_MAX through unscaled, so such a marker value stays recognisable.
std::int64_t to_micros(std::int64_t ts, AVRational tb) {
    return av_rescale_q_rnd(ts, tb, kMicros, static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

// Prefers the average rate and falls back to r_frame_rate when the average is unset; 0.0 means
// that neither is known, which info_of() must check before dividing.
double frame_rate_of(const AVStream& st) {
    AVRational r = st.avg_frame_rate;
    if (r.num <= 0 || r.den <= 0) r = st.r_frame_rate;
    if (r.num <= 0 || r.den <= 0) return 0.0;
    return av_q2d(r);
}

std::string describe(const AVStream& st) {
    const AVCodecParameters& par = *st.codecpar;
    return std::string("FFmpeg (") + avcodec_get_name(par.codec_id) + ") " + std::to_string(par.width) + "x" +
           std::to_string(par.height) + " " + util::fixed_text(frame_rate_of(st), 2) + " fps";
}

decoder::VideoInfo info_of(const AVFormatContext& fmt, const AVStream& st) {
    decoder::VideoInfo info;
    info.description = describe(st);
    // The track's own duration wins over the container's, which may cover other, longer tracks.
    // The end counts from the track's first timestamp: start 9000 and duration 900000 at 1/90000 s
    // give 10100000 microseconds.
    if (st.duration > 0 && st.duration != AV_NOPTS_VALUE) {
        const std::int64_t begin = st.start_time != AV_NOPTS_VALUE ? st.start_time : 0;
        info.declared_end = to_micros(begin + st.duration, st.time_base);
    } else if (fmt.duration > 0 && fmt.duration != AV_NOPTS_VALUE) {
        // Container times are already in AV_TIME_BASE units, which are microseconds, so nothing is
        // rescaled here.
        const std::int64_t begin = fmt.start_time != AV_NOPTS_VALUE ? fmt.start_time : 0;
        info.declared_end = begin + fmt.duration;
    }
    const double fps = frame_rate_of(st);
    // 30000/1001 fps gives 33367 microseconds. With no known rate the field keeps its default.
    if (fps > 0.0 && std::isfinite(fps)) info.frame_interval = std::llround(1e6 / fps);
    return info;
}

std::optional<std::int64_t> duration_of(const AVFrame& frame, AVRational tb) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    const std::int64_t d = frame.duration;
#else
    const std::int64_t d = frame.pkt_duration;
#endif
    // Zero or less means that the duration is unknown; deliver() then cannot tell when the frame
    // ends and does not drop it as pre-roll.
    if (d <= 0) return std::nullopt;
    return to_micros(d, tb);
}

// The track's display orientation, from the display matrix its container gives.
decode::Orientation orientation_of(const AVStream& st) {
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(&st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // A track without a complete 3x3 matrix of 32-bit entries (36 bytes) counts as upright. The
    // bytes are copied out rather than cast, so their alignment does not matter.
    if (!data || size < 9 * sizeof(std::int32_t)) return {};
    std::int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    return decode::Orientation::from_matrix(matrix);
}

// One open of the file: the state of steps from the first packet to the end of the stream.
class Session {
public:
    // The stream, codec context, stop flag and callback are held by reference and must outlive the
    // session; decode() declares it after them for that reason.
    Session(AVStream& st, AVCodecContext& ctx, const std::atomic<bool>& stop, const decoder::OnFrame& on_frame,
            std::int64_t drop_before)
        : st_(st),
          ctx_(ctx),
          stop_(stop),
          on_frame_(on_frame),
          drop_before_(drop_before),
          orientation_(orientation_of(st)) {}

    // Hands every frame the decoder has ready to the callback: More when it wants the next
    // packet, Stopped when the stop flag is seen, Declined when the callback wants no more, Ended
    // at the end.
    enum class Drain { More, Stopped, Declined, Ended };
    std::expected<Drain, DecodeError> drain() {
        for (;;) {
            // Checked before each frame, since one drain can yield many of them, above all the
            // last one at the end of the file.
            if (stop_.load(std::memory_order_relaxed)) return Drain::Stopped;
            const int rc = avcodec_receive_frame(&ctx_, frame_.get());
            if (rc == AVERROR(EAGAIN)) return Drain::More;
            if (rc == AVERROR_EOF) return Drain::Ended;
            // A damaged packet costs its picture, not the run; with frame threads its error can
            // come out here rather than when it was sent.
            if (rc == AVERROR_INVALIDDATA) continue;
            if (rc < 0) return std::unexpected(reader_error(rc, "FFmpeg decoding failed"));
            const bool go_on = deliver(*frame_);
            // A picture handed out by deliver() holds its own reference to the buffers, so
            // releasing this one does not take its pixels away.
            av_frame_unref(frame_.get());
            if (!go_on) return Drain::Declined;
        }
    }

    std::uint64_t out_of_order() const { return out_of_order_; }

private:
    bool deliver(const AVFrame& frame) {
        const std::int64_t ts = frame.best_effort_timestamp;
        // A frame without any usable timestamp cannot be placed in time, so it is skipped and
        // decoding goes on.
        if (ts == AV_NOPTS_VALUE) return true;
        const std::int64_t pts = to_micros(ts, st_.time_base);
        const std::optional<std::int64_t> dur = duration_of(frame, st_.time_base);
        // Each timestamp is compared with the one just before it, not with the highest so far: 0,
        // 40, 20, 30 counts once, and equal timestamps do not count. This runs ahead of the
        // pre-roll test, so dropped frames are checked too.
        if (previous_ && pts < *previous_) ++out_of_order_;
        previous_ = pts;
        // With a start of 5 s the bound is 4000000: a 40000 microsecond frame at 3960000 ends
        // exactly there and is dropped, while one at 3980000 reaches past it and is kept.
        if (dur && pts + *dur <= drop_before_) return true;  // pre-roll before the wanted range
        if (!BgraConverter::convertible(frame)) return true;

        // Conversion is left to whoever uses the pixels: most frames serve no sampling time. Frames
        // are handed out upright, as the track is shown.
        decoder::DecodedFrame out;
        out.pts = pts;
        out.duration = dur;
        // Only the dimensions are filled in here, already swapped for a quarter turn: a stored
        // 1920x1080 frame is announced as 1080x1920. The pixels come later, from the view() of the
        // picture.
        out.view.width = orientation_.upright_width(frame.width, frame.height);
        out.view.height = orientation_.upright_height(frame.width, frame.height);
        out.view.frame_width = out.view.width;
        out.view.frame_height = out.view.height;
        out.pixels = pending_picture(frame, converters_, orientation_);
        return on_frame_(out);
    }

    AVStream& st_;
    AVCodecContext& ctx_;
    const std::atomic<bool>& stop_;
    const decoder::OnFrame& on_frame_;
    std::int64_t drop_before_;
    decode::Orientation orientation_;
    FramePtr frame_{av_frame_alloc()};
    // Shared with each picture handed out, so one that is still held after the session ends can
    // return its converter.
    std::shared_ptr<ConverterPool> converters_ = std::make_shared<ConverterPool>();
    // Timestamp of the last timed frame; empty until the first, which therefore has nothing to be
    // out of order with.
    std::optional<std::int64_t> previous_;
    std::uint64_t out_of_order_ = 0;
};

// Used when the stream ends or the stop flag is seen. When the callback declines further frames,
// decode() returns info_of() directly and the order count is not consulted.
DecodeResult finish(const Session& session, const AVFormatContext& fmt, const AVStream& st) {
    if (session.out_of_order() > 0)
        return std::unexpected(DecodeError("FFmpeg delivered " + std::to_string(session.out_of_order()) +
                                           " frames out of presentation order"));
    return info_of(fmt, st);
}

}  // namespace

DecodeError reader_error(int averror, const std::string& context) {
    std::string text = context + ": " + av_text(averror);
    if (averror == AVERROR(EIO) || averror == AVERROR(ETIMEDOUT)) return DecodeError::interrupted(std::move(text));
    return DecodeError(std::move(text));
}

DecodeResult decode(const std::string& path, const std::atomic<bool>& stop, const decoder::OnFrame& on_frame,
                    double start) {
    install_av_log_once();
    // Only a local file by its absolute path: anything else could name a URL or a protocol.
    if (path.empty() || path.front() != '/')
        return std::unexpected(DecodeError("cannot open video: not an absolute file path: " + path));
    // c_str() would end at the NUL, and FFmpeg would open a shorter path than the one given.
    if (path.find('\0') != std::string::npos)
        return std::unexpected(DecodeError("cannot open video: the path holds a NUL byte"));

    AVDictionary* opts = nullptr;
    // Both lists bind FFmpeg itself: a file whose content is detected as another format is
    // refused, and a container cannot lead to another protocol.
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    av_dict_set(&opts, "format_whitelist", kFormats, 0);
    AVFormatContext* raw = nullptr;
    // The explicit prefix keeps a colon inside the path from being read as the end of a protocol
    // name.
    const std::string url = "file:" + path;
    int rc = avformat_open_input(&raw, url.c_str(), nullptr, &opts);
    // Opening leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike. A failed open frees its own context, hence the owning pointer is made only
    // after the check.
    av_dict_free(&opts);
    if (rc < 0) return std::unexpected(DecodeError("cannot open video: " + av_text(rc)));
    FormatPtr fmt(raw);

    rc = avformat_find_stream_info(fmt.get(), nullptr);
    if (rc < 0) return std::unexpected(DecodeError("cannot read video stream info: " + av_text(rc)));

    AVStream* st = nullptr;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* s = fmt->streams[i];
        // Cover art is also exposed as a video stream, but holds a single still picture, so it is
        // passed over.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            st = s;
            break;
        }
    }
    if (!st) return std::unexpected(DecodeError("no video track"));
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i] != st) fmt->streams[i]->discard = AVDISCARD_ALL;

    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec)
        return std::unexpected(
            DecodeError(std::string("no FFmpeg decoder for ") + avcodec_get_name(st->codecpar->codec_id)));
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return std::unexpected(DecodeError("cannot open decoder: out of memory"));
    rc = avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (rc < 0) return std::unexpected(DecodeError("cannot open decoder: " + av_text(rc)));
    // Tells the decoder the unit of the packet timestamps. This and the threading fields have to
    // be set before avcodec_open2.
    ctx->pkt_timebase = st->time_base;
    // Zero lets FFmpeg choose the number of threads. Frame threading delays output by several
    // packets, which is why a packet may yield no frame and the end needs its own drain.
    ctx->thread_count = 0;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    rc = avcodec_open2(ctx.get(), codec, nullptr);
    if (rc < 0) return std::unexpected(DecodeError("cannot open decoder: " + av_text(rc)));

    // From a start time, reading begins one second earlier; FFmpeg lands on the keyframe at or
    // before that point, and frames that end before it are dropped unseen.
    std::int64_t drop_before = std::numeric_limits<std::int64_t>::min();
    if (start > 0) {
        // A start of 5 s gives 4000000 microseconds, or 360000 ticks at 1/90000 s; a start of 0.4
        // s is clamped to 0.
        const std::int64_t range_us = std::llround(std::max(start - 1.0, 0.0) * 1e6);
        const std::int64_t target = av_rescale_q(range_us, kMicros, st->time_base);
        // A failed seek is not an error: reading goes on from where it was, and drop_before still
        // discards the early frames, only after decoding more of them.
        if (av_seek_frame(fmt.get(), st->index, target, AVSEEK_FLAG_BACKWARD) >= 0) avcodec_flush_buffers(ctx.get());
        drop_before = range_us;
    }

    Session session(*st, *ctx, stop, on_frame, drop_before);
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) return std::unexpected(DecodeError("FFmpeg read failed: out of memory"));
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return finish(session, *fmt, *st);
        rc = av_read_frame(fmt.get(), pkt.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) return std::unexpected(reader_error(rc, "FFmpeg read failed"));
        // Streams that a container announces only during reading were not there to be marked for
        // discarding above, so the index is still checked.
        if (pkt->stream_index != st->index) {
            av_packet_unref(pkt.get());
            continue;
        }
        rc = avcodec_send_packet(ctx.get(), pkt.get());
        // The decoder keeps its own reference to what it needs, so the packet is released whatever
        // the result and can be filled again.
        av_packet_unref(pkt.get());
        if (rc < 0 && rc != AVERROR_INVALIDDATA && rc != AVERROR(EAGAIN))
            return std::unexpected(reader_error(rc, "FFmpeg decoding failed"));
        // Draining until the decoder asks for more input makes room for the next packet before it
        // is sent.
        auto drained = session.drain();
        if (!drained) return std::unexpected(drained.error());
        if (*drained == Session::Drain::Declined) return info_of(*fmt, *st);
        // Stopped and Ended both leave through finish().
        if (*drained != Session::Drain::More) return finish(session, *fmt, *st);
    }

    // End of the file: the decoder still holds the frames its threads and reordering kept back.
    rc = avcodec_send_packet(ctx.get(), nullptr);
    // AVERROR_EOF means that the decoder was already told to drain, so this is not a failure.
    if (rc < 0 && rc != AVERROR_EOF) return std::unexpected(reader_error(rc, "FFmpeg decoding failed"));
    auto drained = session.drain();
    if (!drained) return std::unexpected(drained.error());
    if (*drained == Session::Drain::Declined) return info_of(*fmt, *st);
    return finish(session, *fmt, *st);
}

}  // namespace analysis::decoder_ffmpeg
