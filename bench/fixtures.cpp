#include "fixtures.hpp"

#include <system_error>

#include "child_process.hpp"

namespace bench {

std::expected<std::filesystem::path, std::string> fixture_video(const std::filesystem::path& work,
                                                                const VideoSpec& spec) {
    namespace fs = std::filesystem;
    const std::string size = std::to_string(spec.width) + "x" + std::to_string(spec.height);
    const fs::path path = work / ("video-" + size + "-" + std::to_string(spec.fps) + "fps-" +
                                  std::to_string(spec.seconds) + "s.mp4");
    std::error_code ec;
    if (fs::exists(path, ec)) return path;
    fs::create_directories(work, ec);
    const fs::path partial = path.string() + ".part.mp4";
    // A moving test pattern with a clock, encoded the way a camera's recording typically is
    // (B-frames, CABAC, a keyframe every two seconds).
    const std::string source = "testsrc2=size=" + size + ":rate=" + std::to_string(spec.fps) +
                               ":duration=" + std::to_string(spec.seconds);
    const ChildResult r = run_child({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", source,
                                     "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
                                     std::to_string(spec.fps * 2), "-an", partial.string()});
    if (!r.ok) return std::unexpected("ffmpeg could not generate " + path.filename().string() + ": " + r.last_error_line);
    fs::rename(partial, path, ec);
    if (ec) return std::unexpected(ec.message());
    return path;
}

}  // namespace bench
