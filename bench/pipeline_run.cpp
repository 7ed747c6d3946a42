/*
 * Drives the analysis stages on a real video with a session that returns constant outputs, so the
 * time measured is that of everything around the model. A request from standard_request goes
 * either to time_frame_source, which throws the prepared frames away, or to run_pipeline, which
 * feeds them to the inference loop and counts the frames that reach the channel. In both, a
 * decoder and a consumer on different threads share a bounded queue of four prepared frames. Both
 * also join their thread before looking at the decoder's status, so no early return leaves a
 * thread running.
 */
#include "pipeline_run.hpp"

#include <memory>
#include <thread>

#include "analysis/decode/decode_loop.hpp"
#include "analysis/decode/decoder_ffmpeg.hpp"
#include "analysis/infer/inference_loop.hpp"
#include "analysis/infer/worker.hpp"
#include "timing.hpp"

namespace bench {
namespace {

// Answers every frame at once with the same outputs: one ball at the canvas centre among 300
// queries, as the detection model's outputs are shaped.
class FixedOutputs final : public analysis::engine::ModelSession {
public:
    // Each of the 300 queries has two logits and four box values, hence the sizes 600 and 1200.
    // Only query 0 differs: its first logit is 4 against -6 everywhere else, and its box is 0.02
    // wide and high around 0.5, 0.5.
    FixedOutputs() {
        raw_.logit_width = 2;
        raw_.logits.assign(300 * 2, -6.0f);
        raw_.boxes.assign(300 * 4, 0.1f);
        raw_.logits[0] = 4.0f;
        raw_.boxes[0] = raw_.boxes[1] = 0.5f;
        raw_.boxes[2] = raw_.boxes[3] = 0.02f;
    }
    // Ignores the input and returns a copy of raw_, which does not change after construction, so a
    // caller may consume its result without affecting the next pass.
    std::expected<analysis::provider::RawOutputs, std::string> infer(std::span<const float>) override { return raw_; }

private:
    analysis::provider::RawOutputs raw_;
};

// Encodes each event as the page's transport does, and counts the delivered frames.
class PageChannel final : public app::Channel {
public:
    void send(const json& message) override {
        // The encoded text is thrown away and only its size kept, but the encoding cost stays in
        // the measured time.
        bytes += message.dump().size();
        if (message.value("type", "") == "results") frames += message["frames"].size();
    }
    std::uint64_t frames = 0;
    std::size_t bytes = 0;
};

}  // namespace

// A 16:9 frame fills 640x360 of the letterbox, rows 140 to 500, so the polygon's rows 200 to 400
// lie inside the picture. A 2 s clip at 15 samples per second comes to about 30 sampled frames.
analysis::run::RunRequest standard_request(const std::string& video, int seconds) {
    analysis::run::RunRequest r;
    r.video_path = video;
    r.start_time = 0;
    r.start_frame = 0;
    r.target_fps = 15;
    r.duration_sec = seconds;
    // A table in the middle of the 640x640 letterbox of a 16:9 frame.
    r.area_polygon = std::vector<analysis::geometry::Point>{{100, 200}, {540, 200}, {540, 400}, {100, 400}};
    r.draw_preview = true;
    r.crop_only_with_roi = false;
    r.idle_sampling = false;
    r.idle_window_sec = 2;
    r.idle_stride = 3;
    r.idle_keep_alive_sec = 5;
    r.idle_hit_min_conf = 0.5;
    return r;
}

std::expected<double, std::string> time_frame_source(const analysis::run::RunRequest& request) {
    return wall_seconds([&]() -> std::expected<void, std::string> {
        auto [tx, rx] = util::bounded<analysis::run::Prepared>(4);
        // The consumer owns the receiving end and loops until recv yields nothing, which happens
        // once the queue is drained and its sender is gone.
        std::thread consumer([rx = std::move(rx)]() mutable {
            while (rx.recv()) {}
        });
        std::atomic<bool> stop{false};
        analysis::decoder_ffmpeg::Reader reader;
        analysis::run::DecoderStatus status = analysis::run::decode_loop(request, stop, {}, tx, reader);
        // Closing the sender has to come before the join: while it is open the consumer keeps
        // waiting in recv and the join would not return. The status is checked only afterwards,
        // because destroying a thread that is still joinable terminates the program.
        tx.reset();
        consumer.join();
        if (!status) return std::unexpected(status.error());
        return {};
    });
}

std::expected<RunOutcome, std::string> run_pipeline(const analysis::run::RunRequest& request) {
    std::vector<analysis::engine::Session> sessions;
    sessions.push_back(std::make_unique<FixedOutputs>());

    const auto start = std::chrono::steady_clock::now();
    // The decoder thread shares ownership of the flag, while the inference setup below gets a
    // plain pointer. The local stop keeps that pointer valid until inference_loop has returned.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [prepared_tx, prepared_rx] = util::bounded<analysis::run::Prepared>(4);
    auto [status_tx, status_rx] = util::bounded<analysis::run::DecoderStatus>(1);
    auto channel = std::make_shared<PageChannel>();
    std::thread decoder = analysis::run::start_decoder(request, stop, {}, std::move(prepared_tx), std::move(status_tx));

    analysis::engine::SessionList returned;
    analysis::run::InferenceSetup setup;
    setup.prepared = std::move(prepared_rx);
    setup.sessions = std::move(sessions);
    setup.returned = &returned;
    setup.stop = stop.get();
    setup.request = &request;
    setup.channel = channel;
    setup.idle_stride = analysis::run::idle_stride_of(request);
    setup.idle_window = analysis::run::idle_window_of(request);
    auto end = analysis::run::inference_loop(std::move(setup));
    // The inference loop can return with an error while the decoder is still producing. Setting
    // the flag first tells the decoder to end, so the join does not wait for the rest of the
    // video. The time taken next includes this shutdown.
    stop->store(true);
    decoder.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!end) return std::unexpected(end.error());
    // Starts as a failure and is replaced only if the decoder sent a status. After the join
    // nothing more can arrive, so try_recv is enough and a thread that ended without reporting
    // counts as an error. An inference error has already been returned by then and takes
    // precedence over the decoder's.
    analysis::run::DecoderStatus status = std::unexpected(std::string("decoder thread ended unexpectedly"));
    analysis::run::DecoderStatus sent;
    if (status_rx.try_recv(sent) == util::RecvStatus::Ok) status = std::move(sent);
    if (!status) return std::unexpected("decoder: " + status.error());
    return RunOutcome{seconds, channel->frames};
}

}  // namespace bench
