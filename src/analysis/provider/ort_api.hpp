#pragma once
// The ONNX Runtime C API table and the conversion of its statuses to error texts.
#include <optional>
#include <string>

#include <onnxruntime_c_api.h>

namespace analysis::provider {

// The API table of the headers' version; null when the loaded library is older.
const OrtApi* ort_api();

// The status's message (the status is released), or nothing for success.
std::optional<std::string> status_error(OrtStatus* status);

}  // namespace analysis::provider
