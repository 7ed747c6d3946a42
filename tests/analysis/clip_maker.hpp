#pragma once
// Makes small test videos with the ffmpeg program (started with an argument list, no shell).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

// Runs ffmpeg with `args` (after "-y -loglevel error"); true when it succeeded.
inline bool run_ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A lavfi source of `w`x`h` at `fps` for `seconds`: black, with a bright disc of radius 8
// moving along x = 80 + 120 t at y = h / 2.
inline std::string moving_disc(int w, int h, int fps, double seconds) {
    return "color=c=black:s=" + std::to_string(w) + "x" + std::to_string(h) + ":r=" + std::to_string(fps) +
           ":d=" + std::to_string(seconds) + ",format=gray,geq=lum='if(lt(hypot(X-(80+120*T),Y-" +
           std::to_string(h / 2) + "),8),255,16)'";
}

}  // namespace testing_support
