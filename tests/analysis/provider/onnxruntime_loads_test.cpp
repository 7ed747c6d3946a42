/*
 * Checks that the linked ONNX Runtime is the expected release, offers the API table of the headers
 * built against (GetApi gives null if it cannot), and can create an environment.
 */
#include <gtest/gtest.h>
#include <onnxruntime_c_api.h>

#include <string>

TEST(OnnxRuntime, LoadsAndCreatesTheAnalysisEnvironment) {
    const OrtApiBase* base = OrtGetApiBase();
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(std::string(base->GetVersionString()).starts_with("1.31")) << base->GetVersionString();
    const OrtApi* api = base->GetApi(ORT_API_VERSION);
    ASSERT_NE(api, nullptr);
    OrtEnv* env = nullptr;
    OrtStatus* status = api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "velmora-analysis", &env);
    ASSERT_EQ(status, nullptr) << api->GetErrorMessage(status);
    api->ReleaseEnv(env);
}
