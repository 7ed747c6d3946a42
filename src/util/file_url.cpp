#include "util/file_url.hpp"

#include <curl/curl.h>

#include <memory>
#include <strings.h>

namespace util {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlFree {
    void operator()(char* s) const { curl_free(s); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

}  // namespace

FileUrl parse_file_url(const std::string& text) {
    if (text.find('\0') != std::string::npos) return NotFileUrl{};
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url) return NotFileUrl{};
    const CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
    if (set == CURLUE_BAD_FILE_URL) return NotLocalFileUrl{};
    if (set != CURLUE_OK) return NotFileUrl{};

    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return NotFileUrl{};
    CurlText scheme(raw);
    if (strcasecmp(scheme.get(), "file") != 0) return NotFileUrl{};

    raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_PATH, &raw, CURLU_URLDECODE) != CURLUE_OK) return NotLocalFileUrl{};
    CurlText path(raw);
    if (!path || path.get()[0] != '/') return NotLocalFileUrl{};
    return std::string(path.get());
}

}  // namespace util
