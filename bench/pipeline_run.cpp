#include "pipeline_run.hpp"

#include <thread>

#include "analysis/decode_loop.hpp"
#include "analysis/decoder_ffmpeg.hpp"
#include "timing.hpp"

namespace bench {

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
        std::thread consumer([rx = std::move(rx)]() mutable {
            while (rx.recv()) {
            }
        });
        std::atomic<bool> stop{false};
        analysis::decoder_ffmpeg::Reader reader;
        analysis::run::DecoderStatus status = analysis::run::decode_loop(request, stop, {}, tx, reader);
        tx.reset();
        consumer.join();
        if (!status) return std::unexpected(status.error());
        return {};
    });
}

std::expected<double, std::string> time_analysis(const analysis::run::RunRequest& request) {
    return time_frame_source(request);
}

}  // namespace bench
