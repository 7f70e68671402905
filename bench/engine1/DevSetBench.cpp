// The development Engine 1.0 set: how long its generation takes (set, store and profiles, together with the
// rest of the development engine) against the interpreter's start with the model libraries loaded; and a
// head-model call as the runner makes it, one new session per call, against runs of one kept session.
#include "bench/common/BenchTimer.h"
#include "engine1/decisions/heads/HeadRunner.h"
#include "platform/ChildProcess.h"
#include "testing/ScratchFolder.h"

#include <onnxruntime_cxx_api.h>

#include <array>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace
{

// Runs a command to its end and reports whether it started, was waited for and exited with code 0.
// Standard error is inherited, so the messages of a failing child still reach the bench's own
// error stream.
bool runToEnd(const std::vector<std::string>& arguments)
{
    nurvo::platform::ChildProcess child;
    if (!child.start(arguments, nurvo::platform::StandardError::Inherit))
        return false;
    char buffer[256];
    // The output is read and thrown away until none is left: a child whose pipe fills up would
    // block on its next write and never exit.
    while (child.readOutput(buffer, sizeof buffer) > 0)
    {
    }
    // The exit code is read only once the wait has succeeded.
    return child.waitForExit(-1) && child.exitCode() == 0;
}

} // namespace

int main()
{
    using namespace nurvo;
    {
        testing::ScratchFolder scratch("nurvo-dev-engine-bench-");
        bool ok = true;
        // ok is shared by both measurements. After one failed run the && skips the remaining runs,
        // so the times mean nothing and ok must be checked before they are reported.
        const double generation = bench::bestSeconds(3, [&] {
            ok = ok && runToEnd({NURVO_SYSTEM_PYTHON, "-B", NURVO_DEV_ENGINE_SCRIPT, scratch.path().string()});
        });
        const double interpreter = bench::bestSeconds(3, [&] {
            ok = ok && runToEnd({NURVO_SYSTEM_PYTHON, "-B", "-c", "import numpy, onnx, onnx.checker"});
        });
        if (!ok)
        {
            std::fprintf(stderr, "the generator failed\n");
            return 1;
        }
        bench::report("generate the development engine", generation, "python with numpy and onnx", interpreter);
        std::printf("generation %.2f s (goal at most 10 s)\n", generation);
    }

    // The heads are read from NURVO_DEV_ENGINE_DIR, not from the scratch folder filled above.
    const std::filesystem::path set = std::filesystem::path(NURVO_DEV_ENGINE_DIR) / "engine1";
    constexpr int calls = 200;
    for (const auto& [name, featureCount, rows] : {std::tuple{"masked-phrase", 310, 1}, std::tuple{"guard-0", 93, 64}})
    {
        // One flat buffer holds all rows: 310 x 1 = 310 values for masked-phrase, 93 x 64 = 5952
        // for guard-0.
        const std::vector<float> features(static_cast<std::size_t>(featureCount * rows), 0.25f);
        const int width = std::string(name) == "guard-0" ? 5 : 1;
        // clang before 16 cannot capture a structured binding
        const char* const head = name;
        const int count = featureCount;
        // Each timed round makes 200 calls, and the best round is divided by 200 to give seconds
        // per call.
        const double perCall = bench::bestSeconds(3, [&] {
            for (int i = 0; i < calls; ++i)
                (void)engine1::runHead(set, head, features, count, width);
        }) / calls;

        Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "bench");
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(1);
        options.SetInterOpNumThreads(1);
        // The session is built outside the timed lambda, so loading the model does not count in
        // the kept figure.
        Ort::Session session(env, (set / (std::string(name) + ".onnx")).c_str(), options);
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        // CreateTensor needs a writable pointer and does not copy the data, so this mutable copy
        // of the const features must outlive the tensor.
        auto input = features;
        const std::array<std::int64_t, 2> shape{rows, featureCount};
        const Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), 2);
        const char* inputName = "x";
        const char* outputName = "y";
        const double keptPerCall = bench::bestSeconds(3, [&] {
            for (int i = 0; i < calls; ++i)
                (void)session.Run(Ort::RunOptions{nullptr}, &inputName, &tensor, 1, &outputName, 1);
        }) / calls;
        const std::string label = std::string("runHead ") + name + " x" + std::to_string(rows) + " (per call)";
        bench::report(label.c_str(), perCall, "one kept session (per run)", keptPerCall);
    }
    return 0;
}
