#pragma once
// How the segment phase runs: the number of workers and the chain of decoder/encoder pairs
// each cut tries in turn.
#include <string>
#include <utility>
#include <vector>

#include "export/encoders.hpp"
#include "export/probe.hpp"

namespace exporter {

struct WorkerPlan {
    unsigned count = 1;
    unsigned cap = 8;     // after halving
    bool halved = false;  // the source is larger than 1920x1080
};

// At most 8 workers, 4 for software-decoded HEVC/AV1, half that above 1080p, and never more
// than the available hardware threads.
WorkerPlan plan_workers(DecoderKind decoder, const Probe& probe, unsigned available);

// "Using {} workers ({} decode{} — cap {})".
std::string describe_workers(const WorkerPlan& plan, DecoderKind decoder);

// Hardware threads this process may run on (its CPU affinity mask); 4 when that is unknown.
unsigned available_threads();

using Attempt = std::pair<DecoderKind, EncoderKind>;
// (dec, enc), then software decoding if dec is hardware, then the software encoder if enc is.
std::vector<Attempt> attempt_chain(DecoderKind decoder, EncoderKind encoder);

}  // namespace exporter
