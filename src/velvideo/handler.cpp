#include "velvideo/handler.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include "util/bounded_spawner.hpp"
#include "velvideo/answers.hpp"
#include "velvideo/plan.hpp"

namespace velvideo {
namespace {

// Requests read at most 16 MiB plus an 8 MiB scan each; this many run at once.
constexpr std::size_t CONCURRENT_REQUESTS = 8;

util::BoundedSpawner& request_spawner() {
    // Never destroyed: pool threads may still be finishing requests while the process exits.
    static auto* spawner = new util::BoundedSpawner(CONCURRENT_REQUESTS);
    return *spawner;
}

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

Response velvideo_response(const Request& request) {
    auto plan = plan_request(request, Reach::Capped);
    if (auto* answer = std::get_if<Response>(&plan)) return std::move(*answer);
    auto& file = std::get<FilePlan>(plan);
    std::string body(static_cast<std::size_t>(file.range.end - file.range.start + 1), '\0');
    if (auto read = read_exact(file.file.get(), file.range.start, body.data(), body.size()); !read)
        return text_answer(500, read.error());
    file.file = FileHandle();
    Response answer{206, partial_headers(file.range, file.total, body), std::move(body)};
    return answer;
}

void velvideo_handler(util::TaskRuntime& runtime, Request request, std::function<void(Response)> respond) {
    struct Pending {
        Request request;
        std::function<void(Response)> respond;
        std::atomic<bool> answered{false};
        void answer(Response response) {
            if (answered.exchange(true)) return;
            try {
                respond(std::move(response));
            } catch (...) {}
        }
    };
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    pending->respond = std::move(respond);
    try {
        request_spawner().spawn(runtime, [pending] {
            Response response;
            try {
                response = velvideo_response(pending->request);
            } catch (...) {
                response = text_answer(500, "Read failure: " + describe(std::current_exception()));
            }
            pending->answer(std::move(response));
        });
    } catch (...) {
        // The runtime could not take the work; it may still run later, but answers only once.
        pending->answer(text_answer(500, "Read failure: " + describe(std::current_exception())));
    }
}

}  // namespace velvideo
