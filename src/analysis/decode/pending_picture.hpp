#pragma once
// Decoded pictures kept by reference and converted to BGRA only when their pixels are first asked
// for. Each converted picture holds a converter (scaler plus output buffer) leased from its
// reader's pool until it is dropped, so buffers are reused from picture to picture and pictures
// held by different threads convert in parallel.
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/decode/bgra_converter.hpp"
#include "analysis/decode/decoder.hpp"
#include "analysis/decode/orientation.hpp"

extern "C" {
struct AVFrame;
}

namespace analysis::decoder_ffmpeg {

class ConverterPool {
public:
    std::unique_ptr<BgraConverter> lease();
    void give_back(std::unique_ptr<BgraConverter> converter);

private:
    std::mutex mu_;
    std::vector<std::unique_ptr<BgraConverter>> idle_;
};

// A handle on `frame` (a new reference to its buffers) whose view() converts it once, on the first
// call from any thread, and turns it upright by `orientation`; the pixels stay valid as long as
// the handle.
std::shared_ptr<decoder::FramePixels> pending_picture(const AVFrame& frame, std::shared_ptr<ConverterPool> pool,
                                                      const decode::Orientation& orientation = {});

}  // namespace analysis::decoder_ffmpeg
