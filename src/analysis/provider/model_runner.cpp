/*
 * Loads the detection model into an ONNX Runtime session on the CPU and runs single frames through
 * it. load_with takes the shared environment, fills the session options, creates the session and
 * reads the input and output names that every later inference passes to the runtime. infer
 * delegates to run_once, which lends the frame to the runtime and copies the recognised outputs
 * out. A diagnostic load also captures the runtime's log and starts a profile, which infer closes
 * after a fixed number of calls. environment() must succeed first: it fails when the API table is
 * null, and the code after it uses that table unchecked.
 */
#include "analysis/provider/model_runner.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <thread>

#include "analysis/provider/diagnostic_lines.hpp"
#include "analysis/provider/diagnostics.hpp"
#include "analysis/provider/environment.hpp"
#include "analysis/provider/ort_api.hpp"
#include "analysis/provider/verbose_log.hpp"

namespace analysis::provider {

namespace fs = std::filesystem;

void SessionDeleter::operator()(OrtSession* s) const noexcept { ort_api()->ReleaseSession(s); }
void MemoryInfoDeleter::operator()(OrtMemoryInfo* m) const noexcept { ort_api()->ReleaseMemoryInfo(m); }

namespace {

inline constexpr std::uint32_t PROFILED_INFERENCES = 100;

// Holds one runtime handle for a scope. The address of ptr goes to a creating call as its out
// parameter, so each instance is filled once; a second fill would lose the first handle. Copying
// is deleted because two owners would release the same handle twice.
template <typename T, void (*Release)(T*)>
struct Owned {
    T* ptr = nullptr;
    Owned() = default;
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (ptr) Release(ptr);
    }
};

void release_options(OrtSessionOptions* o) { ort_api()->ReleaseSessionOptions(o); }
void release_value(OrtValue* v) { ort_api()->ReleaseValue(v); }
void release_shape(OrtTensorTypeAndShapeInfo* i) { ort_api()->ReleaseTensorTypeAndShapeInfo(i); }

// While a diagnostic load captures: on any early exit, end the capture and lower the level again,
// so later sessions are not captured without bound.
struct CaptureGuard {
    OrtEnv* env = nullptr;
    bool active = false;
    // Lowers the log level but leaves the captured messages in place, because
    // finish_diagnostic_load still needs them. Clearing active first turns the destructor into a
    // no-op afterwards.
    void finish() {
        if (!active) return;
        active = false;
        status_error(ort_api()->UpdateEnvWithCustomLogLevel(env, ORT_LOGGING_LEVEL_WARNING));
    }
    ~CaptureGuard() {
        if (!active) return;
        finish();
        // On an early exit nobody will summarise the messages, so they are taken and dropped here.
        verbose_log::take();
    }
};

// Copies the text, then returns the buffer to the allocator that produced it. A null text gives an
// empty string.
std::string take_allocated(OrtAllocator* alloc, char* text) {
    std::string out = text ? text : "";
    if (text) status_error(ort_api()->AllocatorFree(alloc, text));
    return out;
}

std::string not_available(Provider p) { return std::string(label(p)) + " is not available on this platform"; }

int intra_op_threads() {
    const unsigned cores = std::thread::hardware_concurrency();
    // Eight cores give 8 / 3 = 2 threads per session. Two cores give 0, as does an unknown core
    // count, which is reported as 0; the lower bound raises both to 1.
    return static_cast<int>(std::max(1u, cores / static_cast<unsigned>(MAX_SESSIONS)));
}

}  // namespace

std::expected<ModelRunner, std::string> ModelRunner::load_with(const fs::path& model, Provider provider,
                                                               const fs::path& cache_dir, bool diag) {
    auto env = environment();
    if (!env) return std::unexpected(env.error());
    const OrtApi* api = ort_api();

    Owned<OrtSessionOptions, release_options> options;
    if (auto err = status_error(api->CreateSessionOptions(&options.ptr))) return std::unexpected(*err);
    // Up to three sessions run side by side: each gets its share of the cores and sleeps instead
    // of spinning while it waits, so concurrent sessions do not fight over them.
    if (auto err = status_error(api->SetIntraOpNumThreads(options.ptr, intra_op_threads())))
        return std::unexpected(*err);
    if (auto err = status_error(api->AddSessionConfigEntry(options.ptr, "session.intra_op.allow_spinning", "0")))
        return std::unexpected(*err);

    // Inactive without diag, so its destructor then does nothing. With diag, every return before
    // finish() goes through its cleanup.
    CaptureGuard capture{*env, false};
    if (diag) {
        std::error_code ec;
        fs::create_directories(cache_dir, ec);
        verbose_log::start();
        // Set before the calls that can fail, so that a failing level change still ends the
        // capture.
        capture.active = true;
        if (auto err = status_error(api->UpdateEnvWithCustomLogLevel(*env, ORT_LOGGING_LEVEL_VERBOSE)))
            return std::unexpected(*err);
        // Severity 0 is the runtime's verbose level. It, like the profiling prefix, has to be in
        // the options before CreateSession reads them.
        if (auto err = status_error(api->SetSessionLogSeverityLevel(options.ptr, 0))) return std::unexpected(*err);
        std::string prefix = (cache_dir / "ort-profile").string();
        if (auto err = status_error(api->EnableProfiling(options.ptr, prefix.c_str()))) return std::unexpected(*err);
    }

    // Only Cpu goes on to create a session. It needs no entry in the options, since the runtime
    // falls back to its built-in CPU provider.
    switch (provider) {
        case Provider::CoremlAne:
        case Provider::CoremlGpu:
        case Provider::CoremlCpu:
        case Provider::Directml: return std::unexpected(not_available(provider));
        case Provider::Webgpu:
            if (webgpu_devices(*env).empty()) return std::unexpected(std::string("no WebGPU device"));
            return std::unexpected(not_available(provider));
        case Provider::Cpu: break;
    }

    // The error is kept rather than returned at once, so that a diagnostic load writes its log and
    // summary for a failed creation too.
    std::optional<std::string> create_error;
    ModelRunner runner;
    struct stat st {};
    if (::stat(model.c_str(), &st) != 0) {
        create_error = "File at `" + model.string() + "` does not exist";
    } else {
        OrtSession* created = nullptr;
        create_error = status_error(api->CreateSession(*env, model.c_str(), options.ptr, &created));
        runner.session.reset(created);
    }

    if (diag) {
        capture.finish();
        finish_diagnostic_load(label(provider), cache_dir);
    }
    if (create_error) return std::unexpected(*create_error);

    OrtAllocator* alloc = nullptr;
    if (auto err = status_error(api->GetAllocatorWithDefaultOptions(&alloc))) return std::unexpected(*err);
    std::size_t inputs = 0, outputs = 0;
    if (auto err = status_error(api->SessionGetInputCount(runner.session.get(), &inputs))) return std::unexpected(*err);
    if (inputs == 0) return std::unexpected(std::string("model has no input"));
    char* name = nullptr;
    if (auto err = status_error(api->SessionGetInputName(runner.session.get(), 0, alloc, &name)))
        return std::unexpected(*err);
    runner.input_name = take_allocated(alloc, name);
    if (auto err = status_error(api->SessionGetOutputCount(runner.session.get(), &outputs)))
        return std::unexpected(*err);
    for (std::size_t i = 0; i < outputs; ++i) {
        // Cleared so that the pointer freed in the previous round is not carried into this one.
        name = nullptr;
        if (auto err = status_error(api->SessionGetOutputName(runner.session.get(), i, alloc, &name)))
            return std::unexpected(*err);
        runner.output_names.push_back(take_allocated(alloc, name));
    }
    OrtMemoryInfo* memory = nullptr;
    // Describes plain CPU memory. run_once needs it to wrap the caller's buffer, so it is made
    // once and kept with the session.
    if (auto err = status_error(api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory)))
        return std::unexpected(*err);
    runner.memory.reset(memory);
    // Set only when profiling was enabled above; infer takes a present countdown to mean that a
    // profile is open.
    if (diag) runner.profile_countdown = PROFILED_INFERENCES;
    return runner;
}

namespace {

std::expected<RawOutputs, std::string> run_once(ModelRunner& r, std::span<const float> input) {
    const OrtApi* api = ort_api();
    // The tensor below is declared with a fixed shape of 1 x 3 x 512 x 512, so a buffer of any
    // other length would not match it.
    if (input.size() != MODEL_INPUT_LEN)
        return std::unexpected("model input must hold " + std::to_string(MODEL_INPUT_LEN) + " values; got " +
                               std::to_string(input.size()));
    const std::array<int64_t, 4> shape{1, 3, static_cast<int64_t>(MODEL_SIDE), static_cast<int64_t>(MODEL_SIDE)};
    Owned<OrtValue, release_value> tensor;
    // The runtime only reads its inputs, so the caller's buffer is lent, not copied.
    if (auto err = status_error(api->CreateTensorWithDataAsOrtValue(
            r.memory.get(), const_cast<float*>(input.data()), input.size() * sizeof(float), shape.data(), shape.size(),
            ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &tensor.ptr)))
        return std::unexpected(*err);

    std::vector<const char*> names;
    for (const auto& n : r.output_names) names.push_back(n.c_str());
    // Null entries ask the runtime to allocate the outputs itself, which makes this function
    // responsible for releasing them.
    std::vector<OrtValue*> outs(names.size(), nullptr);
    const char* input_name = r.input_name.c_str();
    const OrtValue* inputs[] = {tensor.ptr};
    auto run_error = status_error(
        api->Run(r.session.get(), nullptr, &input_name, inputs, 1, names.data(), names.size(), outs.data()));
    // Declared before the error check so that outputs are released on every return path, including
    // a failed run that leaves some entries null.
    struct Release {
        std::vector<OrtValue*>& v;
        ~Release() {
            for (OrtValue* o : v)
                if (o) ort_api()->ReleaseValue(o);
        }
    } release{outs};
    if (run_error) return std::unexpected(*run_error);

    RawOutputs result;
    bool have_boxes = false, have_logits = false;
    for (std::size_t i = 0; i < outs.size(); ++i) {
        Owned<OrtTensorTypeAndShapeInfo, release_shape> info;
        if (auto err = status_error(api->GetTensorTypeAndShape(outs[i], &info.ptr))) return std::unexpected(*err);
        ONNXTensorElementDataType type{};
        if (auto err = status_error(api->GetTensorElementType(info.ptr, &type))) return std::unexpected(*err);
        // Checked before the shape, so an output of another element type fails the inference even
        // if its shape would have been skipped.
        if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            return std::unexpected("model output `" + r.output_names[i] + "` is not a float tensor");
        std::size_t rank = 0;
        if (auto err = status_error(api->GetDimensionsCount(info.ptr, &rank))) return std::unexpected(*err);
        std::vector<int64_t> dims(rank);
        if (auto err = status_error(api->GetDimensions(info.ptr, dims.data(), rank))) return std::unexpected(*err);
        // The last dimension is the width: [300, 4] gives 4 and [1, 300, 91] gives 91. Other
        // ranks, or a leading dimension other than 1 as in [2, 300, 4], are skipped.
        int64_t width;
        if (rank == 2) width = dims[1];
        else if (rank == 3 && dims[0] == 1) width = dims[2];
        else continue;
        std::size_t count = 0;
        if (auto err = status_error(api->GetTensorShapeElementCount(info.ptr, &count))) return std::unexpected(*err);
        void* data = nullptr;
        if (auto err = status_error(api->GetTensorMutableData(outs[i], &data))) return std::unexpected(*err);
        const float* values = static_cast<const float*>(data);
        // The data belongs to the output value, which is released on return, so the result needs
        // its own copy.
        std::vector<float> copy(values, values + count);
        if (width == 4) {
            result.boxes = std::move(copy);
            have_boxes = true;
        } else {
            result.logits = std::move(copy);
            result.logit_width = static_cast<std::size_t>(width < 0 ? 0 : width);
            have_logits = true;
        }
    }
    if (!have_boxes || !have_logits)
        return std::unexpected(
            std::string("Unexpected model outputs: expected logits [numQueries, W] and boxes [numQueries, 4]"));
    return result;
}

}  // namespace

std::expected<RawOutputs, std::string> ModelRunner::infer(std::span<const float> input) {
    auto result = run_once(*this, input);
    // Failed inferences count as well, since the result is not looked at. Starting from 100, the
    // first call stores 99; the hundredth finds 1, clears the countdown and ends the profile, so
    // this happens once.
    if (profile_countdown) {
        std::uint32_t c = *profile_countdown;
        profile_countdown = c > 0 ? c - 1 : 0;
        if (c <= 1) {
            profile_countdown.reset();
            const OrtApi* api = ort_api();
            OrtAllocator* alloc = nullptr;
            char* file = nullptr;
            auto err = status_error(api->GetAllocatorWithDefaultOptions(&alloc));
            if (!err) err = status_error(api->SessionEndProfiling(session.get(), alloc, &file));
            // A profile that cannot be written only adds a diagnostic line; the inference result
            // is returned unchanged.
            if (err) {
                push_diagnostic("[DIAG] ORT profile not written: " + *err);
            } else {
                push_diagnostic("[DIAG] ORT profile of " + std::to_string(PROFILED_INFERENCES) +
                                " inferences written to " + take_allocated(alloc, file));
            }
        }
    }
    return result;
}

}  // namespace analysis::provider
