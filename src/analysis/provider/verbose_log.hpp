#pragma once
// The process-wide capture of the runtime's log messages during a diagnostic load.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <onnxruntime_c_api.h>

namespace analysis::provider {

struct OrtMessage {
    std::string location;    // the runtime's code location
    std::string message;     // untrimmed
    std::uint8_t level = 0;  // 0 verbose, 1 info, 2 warning, 3 error, 4 fatal

    bool operator==(const OrtMessage&) const = default;
};

namespace verbose_log {

void start();  // present and empty: capturing; whatever it held is discarded
// Takes the captured messages and ends the capture; empty when nothing was capturing.
std::vector<OrtMessage> take();
bool capturing();
void append(OrtMessage message);  // dropped when not capturing

}  // namespace verbose_log

// The runtime's log callback. Ignores calls with a missing text; text that is not UTF-8 is kept
// as "<decode error>". Safe to call from several threads at once.
void ORT_API_CALL capture_callback(void* param, OrtLoggingLevel severity, const char* category, const char* logid,
                                   const char* code_location, const char* message);

}  // namespace analysis::provider
