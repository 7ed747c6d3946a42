#include "export/concat.hpp"

#include <cerrno>
#include <fstream>

#include "export/file_arg.hpp"
#include "export/process.hpp"
#include "export/text.hpp"
#include "util/os_error.hpp"

namespace exporter {

std::string concat_list(const std::vector<std::filesystem::path>& segments) {
    std::string text;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) text += '\n';
        text += "file '";
        for (char c : segments[i].native()) {
            // Nothing can be escaped inside single quotes, so the quote is closed, written escaped
            // and opened again: it's.mp4 becomes 'it'\''s.mp4'.
            if (c == '\'') text += "'\\''";
            else text += c;
        }
        text += '\'';
    }
    return text;
}

std::vector<std::string> concat_args(const std::filesystem::path& list, const std::filesystem::path& output,
                                     bool hevc) {
    // Video is copied; the segments' lossless audio is encoded once, with gaps of more than 10 ms
    // (a segment whose audio ends early) filled with silence, so that it stays with the video.
    std::vector<std::string> args{
        "-y",  "-f",           "concat", "-safe", "0",
        "-i",  file_arg(list), "-c:v",   "copy",  "-c:a",
        "aac", "-b:a",         "128k",   "-af",   "aresample=async=1:min_hard_comp=0.01:first_pts=0"};
    if (hevc) args.insert(args.end(), {"-tag:v", "hvc1"});
    args.insert(args.end(), {"-f", "mp4", file_arg(output)});
    return args;
}

std::expected<void, std::string> concat_segments(const std::filesystem::path& ffmpeg,
                                                 const std::vector<std::filesystem::path>& segments,
                                                 const std::filesystem::path& list, const std::filesystem::path& output,
                                                 bool hevc) {
    if (segments.empty()) return std::unexpected(std::string("concat called with no segments"));
    {
        std::ofstream f(list, std::ios::binary | std::ios::trunc);
        int open_errno = errno;
        if (!f) return std::unexpected("Failed to write segments list: " + util::os_error(open_errno));
        std::string text = concat_list(segments);
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
        f.close();
        if (!f) return std::unexpected("Failed to write segments list: " + util::os_error(errno ? errno : EIO));
    }
    auto run = run_process(ffmpeg, concat_args(list, output, hevc), {Output::Discard, Output::Capture});
    if (!run) return std::unexpected("Failed to spawn ffmpeg for concat: " + run.error());
    // A write that fails at the trailer (a full disk) still ends with status 0: what ffmpeg
    // said decides too, and names the cause.
    int cause = named_file_error(run->err);
    if (run->success() && !cause) return {};
    std::string text = "ffmpeg concat failed";
    if (!run->success()) text += " (exit " + exit_text(run->exit_code) + ")";
    if (cause) text += ": " + util::os_error(cause);
    return std::unexpected(text);
}

}  // namespace exporter
