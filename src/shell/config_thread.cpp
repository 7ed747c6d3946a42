/*
 * Runs a function on a thread with a large stack and hands its result back. The job record lives
 * on the caller's stack and is shared without a lock, because the caller touches it again only
 * after the join.
 */
#include "shell/config_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/startup.hpp"

namespace shell {

namespace {

constexpr size_t CONFIG_STACK = 8u << 20;

struct ConfigJob {
    std::function<AppConfig()> inner;
    AppConfig config;
    std::string failure;
    bool failed = false;
};

}  // namespace

AppConfig build_on_config_thread(std::function<AppConfig()> inner) {
    ConfigJob job{std::move(inner), {}, {}, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONFIG_STACK);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<ConfigJob*>(p);
            pthread_setname_np(pthread_self(), "app-context");
            // An exception must not leave a thread's start function, as that would end the process
            // through std::terminate, so it is carried back as text.
            try {
                j->config = j->inner();
            } catch (const std::exception& e) {
                j->failed = true;
                j->failure = e.what();
            } catch (...) {
                j->failed = true;
                j->failure = "unknown failure";
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) app::fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (job.failed) {
        std::fprintf(stderr, "the generated application context failed during its creation: %s\n", job.failure.c_str());
        std::fflush(stderr);
        // _Exit runs no exit handlers or static destructors and need not flush streams, hence the
        // flush above.
        std::_Exit(101);
    }
    return std::move(job.config);
}

}  // namespace shell
