/*
 * Fetches the runtime's function table once and turns its status objects into owned strings.
 */
#include "analysis/provider/ort_api.hpp"

namespace analysis::provider {

const OrtApi* ort_api() {
    static const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
    return api;
}

std::optional<std::string> status_error(OrtStatus* status) {
    if (!status) return std::nullopt;
    const OrtApi* api = ort_api();
    // The text belongs to the status, so it is copied before the release.
    std::string text = api->GetErrorMessage(status);
    api->ReleaseStatus(status);
    return text;
}

}  // namespace analysis::provider
