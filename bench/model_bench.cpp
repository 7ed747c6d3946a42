// Whole analyses with the stand-in model on the real runtime: seconds of video analysed per second
// of wall time, for 1 to 3 sessions.
#include "measures.hpp"

namespace bench {

void measure_model(const Options&, Report&) {}

}  // namespace bench
