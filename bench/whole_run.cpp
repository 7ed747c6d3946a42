/*
 * Runs a complete analysis through the application's own run function and works out its timings
 * and counts from the events it sends. whole_run hands an EventLog to the run as its channel; the
 * log notes arrival times and keeps the engine and summary lines under a mutex. After the run has
 * returned, outcome turns those notes into a WholeRun or an error. fresh_provider_choice prepares
 * the folder and times the provider choice separately.
 */
#include "whole_run.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "analysis/provider/provider.hpp"
#include "analysis/run/run.hpp"
#include "app/json.hpp"
#include "app/router.hpp"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// These prefixes and the sscanf formats below must match the run's log text exactly; a reworded
// line would no longer be recognised.
constexpr const char* kEngineLine = "[ENGINE] native engine: ";
constexpr const char* kSummaryLine = "[INFERENCE] ";

// The run's summary: "[INFERENCE] {} inferences for {} sampled frames ({:.2} per frame), skipped
// {}, backfilled {}" and, with several sessions, "[INFERENCE] {} inference sessions; {}
// inferences run ahead and discarded".
void read_summary(const std::string& line, WholeRun& run) {
    // sscanf returns how many values it converted, so the full count tells the two line forms
    // apart. A line with "45 inferences for 30 sampled frames (1.50 per frame), skipped 0"
    // converts four and sets inferences to 45. One with "2 inference sessions; 3 inferences run
    // ahead" stops after one value in the first format, then converts two in the second and sets
    // discarded to 3. Any other line leaves run unchanged.
    unsigned long long a = 0, b = 0, skipped = 0;
    double per_frame = 0;
    if (std::sscanf(line.c_str(), "[INFERENCE] %llu inferences for %llu sampled frames (%lf per frame), skipped %llu",
                    &a, &b, &per_frame, &skipped) == 4)
        run.inferences = a, run.skipped = skipped;
    else if (std::sscanf(line.c_str(), "[INFERENCE] %llu inference sessions; %llu inferences run ahead", &a, &b) == 2)
        run.discarded = b;
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The page's side of a run: encodes each event as the transport does and notes when the
// engine's line and the terminal event arrived, and how many frames came. Events come from the
// run's thread and its delivery thread.
class EventLog final : public app::Channel {
public:
    void send(const json& message) override {
        // Taken before the encoding and the lock, so neither delays the recorded arrival. Encoding
        // also stays outside the lock, so one sending thread does not hold up the other with it.
        const Clock::time_point now = Clock::now();
        const std::size_t size = message.dump().size();
        const std::string type = message.value("type", "");
        std::lock_guard lock(mu_);
        bytes_ += size;
        if (type == "results") {
            frames_ += message["frames"].size();
        } else if (type == "log") {
            for (const auto& entry : message["lines"]) {
                const auto& line = entry.get_ref<const std::string&>();
                // Only the first engine line counts, as it marks the end of loading; a later one
                // would move the border between the two times.
                if (!engine_at_ && line.starts_with(kEngineLine)) engine_at_ = now, engine_line_ = line;
                if (line.starts_with(kSummaryLine)) summary_.push_back(line);
            }
        } else if (!terminal_) {
            // The first event that is neither "results" nor "log" is taken as the terminal one,
            // and later ones are ignored. A new event type sent during a run would therefore need
            // its own branch above.
            terminal_ = message;
            terminal_at_ = now;
        }
    }

    // What the run came to, once it has returned.
    std::expected<WholeRun, std::string> outcome(Clock::time_point start, const std::string& engine) const {
        // Checks the terminal event before the engine line, so a run that failed before reaching
        // an engine reports its own reason and not a missing line. Any type other than "ended" is
        // an error.
        std::lock_guard lock(mu_);
        if (!terminal_) return std::unexpected(std::string("the run sent no terminal event"));
        const std::string type = terminal_->value("type", "");
        if (type == "startError")
            return std::unexpected("start error (" + terminal_->value("stage", "") +
                                   "): " + terminal_->value("reason", ""));
        if (type == "error") return std::unexpected(terminal_->value("error", ""));
        if (type != "ended") return std::unexpected("the run ended " + type);
        if (!engine_at_) return std::unexpected(std::string("the run sent no engine line"));
        if (!engine_line_.starts_with(engine)) return std::unexpected("unexpected engine: " + engine_line_);
        // Both times share the engine line as their border, so together they span from start to
        // the terminal event. The counts not given here stay 0 unless a summary line fills them.
        WholeRun run{seconds_between(start, *engine_at_), seconds_between(*engine_at_, terminal_at_), frames_};
        for (const std::string& line : summary_) read_summary(line, run);
        return run;
    }

private:
    // Mutable so that the const outcome can lock it too.
    mutable std::mutex mu_;
    std::size_t bytes_ = 0;
    std::uint64_t frames_ = 0;
    std::optional<Clock::time_point> engine_at_;
    std::string engine_line_;
    std::vector<std::string> summary_;  // the "[INFERENCE]" lines
    std::optional<json> terminal_;
    Clock::time_point terminal_at_;
};

}  // namespace

std::expected<ProviderChoiceMade, std::string> fresh_provider_choice(const std::filesystem::path& model,
                                                                     const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(dir.string() + ": " + ec.message());
    const analysis::run::RunDeps deps = analysis::run::real_run_deps();
    // Started after the folder is ready, so only the choice itself is timed. The callbacks passed
    // to it do nothing.
    const Clock::time_point start = Clock::now();
    auto chosen = deps.choose(
        model, dir, [] {}, [](std::string) {}, [](std::uint32_t) {});
    if (!chosen) return std::unexpected(chosen.error());
    return ProviderChoiceMade{seconds_between(start, Clock::now()), chosen->first.sessions};
}

std::expected<WholeRun, std::string> whole_run(const analysis::run::RunRequest& request,
                                               const std::filesystem::path& model, const std::filesystem::path& dir,
                                               std::uint64_t sessions) {
    analysis::run::RunDeps deps = analysis::run::real_run_deps();
    // Captures the count by value and always returns one, so the number of sessions is forced for
    // this run.
    deps.forced_sessions = [sessions] { return std::optional<std::uint64_t>(sessions); };
    auto events = std::make_shared<EventLog>();
    // The context receives a copy of the events pointer, so the log can still be read after the
    // context is moved into the run. The stop flag starts false and is not set here.
    analysis::run::RunContext context{request, model, dir, std::make_shared<std::atomic<bool>>(false), 1, events};
    const Clock::time_point start = Clock::now();
    analysis::run::run(std::move(context), deps);
    // For two sessions the expected start ends in ", 2 inference sessions ". The trailing space
    // makes the word match whole, so singular and plural are not confused.
    const std::string engine = std::string(kEngineLine) +
                               std::string(analysis::provider::label(analysis::provider::Provider::Cpu)) + ", " +
                               std::to_string(sessions) + " inference session" + (sessions == 1 ? " " : "s ");
    return events->outcome(start, engine);
}

}  // namespace bench
