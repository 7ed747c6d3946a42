/*
 * Makes HTTPS requests with libcurl, one fresh handle for each. The public functions describe
 * where the body goes in a Transfer and pass it to perform, which sets the options, runs the
 * request and returns the HTTP status. During the run libcurl calls on_body, which enforces the
 * size cap and feeds the sink. Transport faults come back as errors from perform, while the status
 * is left to its callers: the two downloads demand 2xx and post returns it as it is.
 */
#include "net/https.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>

#include "util/os_error.hpp"

namespace net {

namespace {

// Threads that arrive together wait here until the one initialisation is done.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Where the body goes: answers false to stop the transfer.
using Sink = std::function<bool(const char* data, std::size_t size)>;

// State shared between perform and the callbacks for one request. It must outlive the transfer,
// since libcurl holds a plain pointer to it.
struct Transfer {
    Sink sink;
    std::uint64_t received = 0;
    std::uint64_t max_bytes = 0;
    bool too_large = false;
    std::string sink_error;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    // Checked before the bytes are passed on: with a cap of 100 and 90 received, a block of 20 is
    // refused whole. Returning fewer bytes than were offered makes libcurl abort.
    if (t->received + n > t->max_bytes) {
        t->too_large = true;
        return 0;
    }
    t->received += n;
    if (t->sink && !t->sink(data, n)) return 0;
    return n;
}

std::expected<long, std::string> perform(const std::string& url, const HttpsOptions& o, bool follow, Transfer& t,
                                         const std::function<void(CURL*)>& setup) {
    global_init();
    std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected(std::string("the HTTPS client cannot start"));
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, follow ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process and
    // its other threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Velmora/" VELMORA_VERSION);
    if (!o.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, o.ca_file.c_str());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(o.connect_timeout.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(o.total_timeout.count()));
    if (o.low_speed_bytes > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, o.low_speed_bytes);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(o.low_speed_time.count()));
    }
    // This refuses a body by its announced length. The count in on_body covers answers that do not
    // announce one.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(o.max_bytes));
    t.max_bytes = o.max_bytes;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    if (setup) setup(c);

    CURLcode rc = curl_easy_perform(c);
    std::string where = url_for_messages(url);
    // The cap and the sink are looked at before rc, because a stop by on_body reaches this point
    // only as a general write error.
    if (t.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        return std::unexpected("the response from " + where + " is larger than " + std::to_string(o.max_bytes) +
                               " bytes");
    if (!t.sink_error.empty()) return std::unexpected(t.sink_error);
    if (rc != CURLE_OK) {
        std::string detail = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        return std::unexpected(where + ": " + detail);
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

std::expected<void, std::string> success(long status, const std::string& url) {
    if (status >= 200 && status < 300) return {};
    return std::unexpected("HTTP " + std::to_string(status) + " from " + url_for_messages(url));
}

}  // namespace

// Drops the query and fragment, so that their values do not end up in the message: "host/a?k=1"
// gives "host/a".
std::string url_for_messages(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

std::expected<std::string, std::string> get_text(const std::string& url, const HttpsOptions& options) {
    std::string body;
    Transfer t;
    t.sink = [&body](const char* data, std::size_t n) {
        body.append(data, n);
        return true;
    };
    auto status = perform(url, options, true, t, nullptr);
    if (!status) return std::unexpected(status.error());
    if (auto ok = success(*status, url); !ok) return std::unexpected(ok.error());
    return body;
}

// The descriptor stays open and belongs to the caller. After an error it may hold part of a body,
// or the body of a non-2xx answer, since the status is checked only after the transfer.
std::expected<std::uint64_t, std::string> get_to_fd(const std::string& url, int fd, const HttpsOptions& options) {
    Transfer t;
    t.sink = [&t, fd](const char* data, std::size_t n) {
        while (n > 0) {
            // write may take only part of the block, so the loop goes on with the rest.
            ssize_t w = ::write(fd, data, n);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                t.sink_error = "the download cannot be written: " + util::os_error(errno);
                return false;
            }
            data += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    };
    auto status = perform(url, options, true, t, nullptr);
    if (!status) return std::unexpected(status.error());
    if (auto ok = success(*status, url); !ok) return std::unexpected(ok.error());
    return t.received;
}

std::expected<long, std::string> post(const std::string& url, const Headers& headers, const std::string& body,
                                      const HttpsOptions& options) {
    std::unique_ptr<curl_slist, ListDeleter> list;
    for (const auto& [name, value] : headers) {
        std::string line = name + ": " + value;
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        // On failure the old list is untouched and still owned, so it is freed on return.
        if (!grown) return std::unexpected(std::string("out of memory"));
        (void)list.release();
        // The grown list contains the old nodes, so ownership is released first; a plain reset
        // would free them.
        list.reset(grown);
    }
    Transfer t;  // the answer's body is counted against the cap and dropped
    // Redirects are not followed here. libcurl keeps pointers to the body and the header list
    // instead of copying them, and both live until perform returns. The explicit size lets a body
    // contain zero bytes.
    return perform(url, options, false, t, [&](CURL* c) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
    });
}

}  // namespace net
