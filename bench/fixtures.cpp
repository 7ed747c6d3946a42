/*
 * Turns a video specification into an ffmpeg filter graph and a file name, has ffmpeg encode the
 * graph once and reuses the file on later calls. Both public functions end in encoded(), which
 * returns early when the name exists in the work folder. The name therefore acts as the cache key:
 * a change to the graph or the encoder arguments does not reach files already made.
 */
#include "fixtures.hpp"

#include <algorithm>
#include <system_error>

#include "child_process.hpp"
#include "util/number_text.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

std::string size_of(const VideoSpec& spec) { return std::to_string(spec.width) + "x" + std::to_string(spec.height); }

std::string pattern(const VideoSpec& spec) {
    return "testsrc2=size=" + size_of(spec) + ":rate=" + std::to_string(spec.fps) +
           ":duration=" + std::to_string(spec.seconds);
}

// `graph` (a lavfi filter graph) encoded the way a camera's recording typically is (B-frames,
// CABAC, a keyframe every two seconds), unless the file is there already.
std::expected<fs::path, std::string> encoded(const fs::path& work, const std::string& name, const std::string& graph,
                                             int fps) {
    const fs::path path = work / name;
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::create_directories(work, ec);
    // Encoded under a temporary name and renamed once complete, so an interrupted run leaves
    // nothing the check above would take for a finished video. It still ends in .mp4 because
    // ffmpeg picks the container from the extension.
    const fs::path partial = path.string() + ".part.mp4";
    const ChildResult r = run_child({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", graph,
                                     "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
                                     std::to_string(fps * 2), "-an", partial.string()});
    if (!r.ok) return std::unexpected("ffmpeg could not generate " + name + ": " + r.last_error_line);
    fs::rename(partial, path, ec);
    if (ec) return std::unexpected(ec.message());
    return path;
}

}  // namespace

std::expected<fs::path, std::string> fixture_video(const fs::path& work, const VideoSpec& spec) {
    return encoded(
        work,
        "video-" + size_of(spec) + "-" + std::to_string(spec.fps) + "fps-" + std::to_string(spec.seconds) + "s.mp4",
        pattern(spec), spec.fps);
}

std::expected<fs::path, std::string> match_video(const fs::path& work, const VideoSpec& spec, const Rallies& rallies) {
    std::string name =
        "match-" + size_of(spec) + "-" + std::to_string(spec.fps) + "fps-" + std::to_string(spec.seconds) + "s";
    std::string play;
    for (const auto& [from, to] : rallies) {
        name += "-" + util::fixed_text(from, 1) + "-" + util::fixed_text(to, 1);
        // Each span adds a term that is 1 inside it and 0 outside, so the sum is nonzero during
        // play: spans 2-7 and 17-21 show the ball at t=5 and hide it at t=10.
        play += (play.empty() ? "" : "+") + std::string("between(t,") + util::fixed_text(from, 3) + "," +
                util::fixed_text(to, 3) + ")";
    }
    // A 1080-line video gets an 18-pixel ball; at 180 lines the division gives 3, so the minimum
    // of 6 applies.
    const int ball = std::max(6, spec.height / 60);
    // Over the play area: x within 16-84 % of the width, y within 30-60 % of the height.
    const std::string graph =
        pattern(spec) + ",lutrgb=r=val*0.55:g=val*0.55:b=val*0.55[table];color=c=white:s=" + std::to_string(ball) +
        "x" + std::to_string(ball) + ":r=" + std::to_string(spec.fps) + "[ball];" +
        "[table][ball]overlay=x='W/2+0.29*W*sin(2*PI*t/1.6)-w/2':y='0.6*H-0.3*H*abs(sin(2*PI*t/0.8))-h/2'" +
        ":shortest=1:enable='" + (play.empty() ? "0" : play) + "'[out0]";
    return encoded(work, name + ".mp4", graph, spec.fps);
}

}  // namespace bench
