#pragma once
// The decoder thread of a run ("analysis-decode"): reads the video through a FrameReader, serves
// the sampling grid with the frame on screen at each time, sends one Prepared per grid time, and
// reopens the file after an interruption. It ends with one DecoderStatus.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "analysis/decode/decoder.hpp"
#include "analysis/decode/prepared.hpp"
#include "analysis/protocol/run_request.hpp"
#include "util/channel.hpp"

namespace analysis::run {

using LogLine = std::function<void(std::string_view)>;
// Sleeps for one slice of a back-off wait (at most 50 ms).
using SleepSlice = std::function<void(std::chrono::milliseconds)>;

// The thread body: reads until the grid is exhausted, the stream ends, the consumer is gone, the
// stop flag is seen, or a failure. `sleep` defaults to std::this_thread::sleep_for.
DecoderStatus decode_loop(const RunRequest& request, const std::atomic<bool>& stop, const LogLine& log,
                          util::Sender<Prepared>& prepared, decoder::FrameReader& reader, const SleepSlice& sleep = {});

// Starts the thread "analysis-decode": runs decode_loop, drops `prepared` (the inference loop
// then sees the frames end), then sends exactly one status, dropped when nobody listens. The
// reader is the FFmpeg one when null. Throws std::system_error when no thread can be created.
std::thread start_decoder(RunRequest request, std::shared_ptr<std::atomic<bool>> stop, LogLine log,
                          util::Sender<Prepared> prepared, util::Sender<DecoderStatus> status,
                          std::shared_ptr<decoder::FrameReader> reader = nullptr);

}  // namespace analysis::run
