#pragma once
// The tail of an asynchronous analysis command: its long work runs on the blocking pool and the
// caller is answered with the work's result once it is done.
#include <exception>
#include <string>
#include <utility>

#include "app/app_handle.hpp"
#include "app/router.hpp"

namespace analysis {

// Runs `work` on the blocking pool and answers its result; an exception becomes the rejection.
template <class Work>
void answer_from_blocking_pool(const app::AppHandle& app, app::Responder respond, Work work) {
    app.runtime->spawn_blocking([respond = std::move(respond), work = std::move(work)] {
        app::Answer answer;
        try {
            answer = work();
        } catch (const std::exception& e) {
            answer = std::unexpected("blocking task failed: " + std::string(e.what()));
        } catch (...) {
            answer = std::unexpected(std::string("blocking task failed"));
        }
        respond(std::move(answer));
    });
}

}  // namespace analysis
