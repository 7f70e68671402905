/*
 * These tests run small fixture models through Acoustic's implementation and compare each output
 * with the input times a known factor. They pin down which session map a model lands in, when
 * sessions are reused, and which exception type leaves run and runBound. Under DirectML the real
 * system runtime is expected to fail, so the working GPU path is driven by a fake runtime that has
 * to be installed before the first GPU session is opened.
 */
#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/tests/support/FakeDirectMl.h"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <typeinfo>

namespace nurvo::engine1
{
namespace
{

const std::filesystem::path fixtures = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "engine1";

// One 1 x 4 input "x"; every fixture output is x times a factor of its own.
struct Input
{
    std::array<float, 4> samples{1.0f, -2.0f, 0.5f, 4.0f};
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    std::array<std::int64_t, 2> shape{1, 4};
    // The tensor wraps samples and shape from this object and does not own the floats. The members
    // it uses must therefore be declared before it, and the Input has to outlive each run that
    // reads value.
    Ort::Value value = Ort::Value::CreateTensor<float>(memory, samples.data(), samples.size(), shape.data(), 2);
};

// A fresh Input supplies the reference numbers, so output 3 with factor 8 must be 4 * 8 = 32. The
// data is read directly, so the tensor has to be in CPU memory.
void expectScaled(const Ort::Value& output, float factor)
{
    const Input input;
    const float* data = output.GetTensorData<float>();
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(data[i], input.samples[i] * factor) << i;
}

bool onCpu(const Ort::Value& value)
{
    return value.GetTensorMemoryInfo().GetDeviceType() == OrtMemoryInfoDeviceType_CPU;
}

TEST(PlainRun, ReturnsTheNamedOutputsInTheirOrderAndKeepsTheSession)
{
    Acoustic acoustic(fixtures, 2, {}, cpuProvider);
    auto& impl = acoustic.impl();
    const Input input;
    const std::vector<const char*> names{"x"};
    // The second round runs on the session opened by the first, which the session counts below
    // confirm.
    for (int round = 0; round < 2; ++round)
    {
        // The names are requested in an order of their own, and the factors 8, -1 and 2 show that
        // the results follow the request.
        const auto values = impl.run("head", names, &input.value, {"x8", "out", "block2"});
        ASSERT_EQ(values.size(), 3u);
        expectScaled(values[0], 8.0f);
        expectScaled(values[1], -1.0f);
        expectScaled(values[2], 2.0f);
    }
    (void)impl.run("raw", names, &input.value, {"fine"});
    (void)impl.run("start", names, &input.value, {"fine"});
    EXPECT_EQ(impl.cpuSessions.size(), 2u); // head, start
    // raw is kept apart from the other CPU models, in the secondary map.
    EXPECT_EQ(impl.secondarySessions.size(), 1u);
    EXPECT_TRUE(impl.gpuSessions.empty());
}

TEST(PlainRun, CpuFailuresKeepTheRuntimeType)
{
    for (int provider : {cpuProvider, directMlProvider})
    {
        Acoustic acoustic(fixtures, 2, {}, provider);
        const Input input;
        // Unknown output of an existing model, and a model that is not there.
        EXPECT_THROW((void)acoustic.impl().run("head", {"x"}, &input.value, {"missing"}), Ort::Exception);
        // Under DirectML too, an unknown model name goes to the CPU path, so loading fails with
        // the runtime's own exception and not a ProviderError.
        EXPECT_THROW((void)acoustic.impl().run("absent", {"x"}, &input.value, {"out"}), Ort::Exception);
        EXPECT_THROW((void)acoustic.impl().run("raw", {"y"}, &input.value, {"out"}), Ort::Exception);
        // Only head is counted: its session survives the failed run, absent leaves no entry, and
        // raw belongs to the secondary map.
        EXPECT_EQ(acoustic.impl().cpuSessions.size(), 1u);
    }
}

TEST(PlainRun, SecondaryModelUnderDirectMlRunsOnTheCpu)
{
    Acoustic acoustic(fixtures, 8, {}, directMlProvider);
    const Input input;
    expectScaled(acoustic.impl().run("raw", {"x"}, &input.value, {"block6"})[0], 6.0f);
    expectScaled(acoustic.impl().run("wide", {"x"}, &input.value, {"out"})[0], -1.0f);
    EXPECT_EQ(acoustic.impl().secondarySessions.size(), 2u);
    // Half of the 8 threads given to the constructor go to the secondary sessions.
    EXPECT_EQ(acoustic.impl().secondThreads, 4);
}

// Turns the outcome of a call into text that a test can compare: the bare message for a
// ProviderError, a prefixed one with the type name for other standard exceptions, and "no error"
// when nothing is thrown. The ProviderError handler has to come first, or the general one could
// take its exceptions.
std::string providerErrorOf(const std::function<void()>& run)
{
    try
    {
        run();
    }
    catch (const ProviderError& error)
    {
        return error.what();
    }
    catch (const std::exception& error)
    {
        return std::string("not a provider error: ") + typeid(error).name() + ": " + error.what();
    }
    return "no error";
}

TEST(PlainRun, GpuModelsUnderDirectMlFailAsProviderErrors)
{
    Acoustic acoustic(fixtures, 4, {}, directMlProvider);
    auto& impl = acoustic.impl();
    const Input input;
    for (const char* model : {"start", "middle", "ema"})
        EXPECT_EQ(providerErrorOf([&] { (void)impl.run(model, {"x"}, &input.value, {"out"}); }),
                  "DirectML requires ORT 1.24.4");
    // A session that fails to open must not leave an entry behind, or a later run would find it.
    EXPECT_TRUE(impl.gpuSessions.empty());

    // In the extended mode every model goes to the GPU, and fails there.
    impl.extended = true;
    // head and raw ran on the CPU in the normal mode; here they fail like the GPU models, with no
    // quiet fallback, and both CPU maps stay empty.
    EXPECT_EQ(providerErrorOf([&] { (void)impl.run("head", {"x"}, &input.value, {"out"}); }),
              "DirectML requires ORT 1.24.4");
    EXPECT_EQ(providerErrorOf([&] { (void)impl.run("raw", {"x"}, &input.value, {"out"}); }),
              "DirectML requires ORT 1.24.4");
    EXPECT_TRUE(impl.cpuSessions.empty());
    EXPECT_TRUE(impl.secondarySessions.empty());

    // After the switch the same object can run start, which failed under DirectML above.
    acoustic.useCpu();
    expectScaled(acoustic.impl().run("start", {"x"}, &input.value, {"out"})[0], -1.0f);
}

TEST(PlainRun, FirstUsesFromConcurrentTasksShareOneSession)
{
    Acoustic acoustic(fixtures, 2, {}, cpuProvider);
    std::vector<std::future<float>> tasks;
    // Four tasks use head and four use raw, each on its own thread, so first uses of both models
    // can overlap.
    for (int task = 0; task < 8; ++task)
        tasks.push_back(std::async(std::launch::async, [&acoustic, task] {
            const Input input;
            const char* model = task % 2 == 0 ? "head" : "raw";
            // The float is copied out before the temporary vector of outputs is destroyed at the
            // end of the statement.
            return acoustic.impl().run(model, {"x"}, &input.value, {"x8"})[0].GetTensorData<float>()[3];
        }));
    for (auto& task : tasks)
        EXPECT_EQ(task.get(), 32.0f);
    // Racing first uses must not open a model twice or add a second entry.
    EXPECT_EQ(acoustic.impl().cpuSessions.size(), 1u);
    EXPECT_EQ(acoustic.impl().secondarySessions.size(), 1u);
}

TEST(BoundRun, AllOnCpuReturnsCpuValues)
{
    Acoustic acoustic(fixtures, 2, {}, cpuProvider);
    const Input input;
    const auto values = acoustic.impl().runBound("head", {{"x", &input.value}}, {"out", "fine", "block6"},
                                                 placementAllOnCpu);
    ASSERT_EQ(values.size(), 3u);
    expectScaled(values[0], -1.0f);
    expectScaled(values[1], 1.5f);
    expectScaled(values[2], 6.0f);
    for (const auto& value : values)
        EXPECT_TRUE(onCpu(value));
}

TEST(BoundRun, PlacementsNamingOnlyCpuOutputsRunOnTheCpu)
{
    Acoustic acoustic(fixtures, 2, {}, cpuProvider);
    const Input input;
    // block2 and block6 are expected in CPU memory under all three placements, so a CPU session
    // satisfies each of them.
    for (int placement : {0, 1, 2})
    {
        const auto values = acoustic.impl().runBound("head", {{"x", &input.value}}, {"block2", "block6"}, placement);
        ASSERT_EQ(values.size(), 2u);
        expectScaled(values[0], 2.0f);
        expectScaled(values[1], 6.0f);
    }
    // Placement 2 also accepts fine and x8 from the CPU.
    const auto values = acoustic.impl().runBound("head", {{"x", &input.value}}, {"fine", "x8", "block2"}, 2);
    expectScaled(values[1], 8.0f);
}

TEST(BoundRun, DeviceOutputsOfACpuSessionAreAnUnexpectedPlacement)
{
    Acoustic acoustic(fixtures, 2, {}, cpuProvider);
    const Input input;
    // out is expected on the device under placements 0 to 2. A CPU session cannot deliver that, so
    // the whole run fails although block2 is where it should be.
    for (int placement : {0, 1, 2})
        EXPECT_EQ(providerErrorOf([&] {
                      (void)acoustic.impl().runBound("head", {{"x", &input.value}}, {"block2", "out"}, placement);
                  }),
                  "Unexpected tensor placement");
    EXPECT_EQ(providerErrorOf([&] {
                  (void)acoustic.impl().runBound("head", {{"x", &input.value}}, {"nothing"}, 0);
              }),
              "Missing bound output");
}

TEST(BoundRun, EveryFailureIsAProviderError)
{
    Acoustic acoustic(fixtures, 2, {}, cpuProvider);
    const Input input;
    const std::string missingModel = providerErrorOf([&] {
        (void)acoustic.impl().runBound("absent", {{"x", &input.value}}, {"out"}, placementAllOnCpu);
    });
    // The same missing model gives an Ort::Exception from run; runBound changes the type but must
    // keep the file name in the message.
    EXPECT_NE(missingModel.find("absent.onnx"), std::string::npos) << missingModel;
    const std::string wrongInput = providerErrorOf([&] {
        (void)acoustic.impl().runBound("head", {{"y", &input.value}}, {"out"}, placementAllOnCpu);
    });
    EXPECT_EQ(wrongInput.find("not a provider error"), std::string::npos) << wrongInput;
    EXPECT_EQ(acoustic.impl().cpuSessions.size(), 1u);

    Acoustic directMl(fixtures, 2, {}, directMlProvider);
    EXPECT_EQ(providerErrorOf([&] {
                  (void)directMl.impl().runBound("ema", {{"x", &input.value}}, {"out"}, placementAllOnCpu);
              }),
              "DirectML requires ORT 1.24.4");
}

using fakes::FakeGpuRuntime;

TEST(DirectMlSession, SharesOneDeviceAndQueueAcrossSessions)
{
    // Declared before acoustic and so destroyed after it, because the implementation holds a
    // device and a queue that come from this fake.
    FakeGpuRuntime gpu;
    Acoustic acoustic(fixtures, 4, {}, directMlProvider);
    auto& impl = acoustic.impl();
    // The runtime and the adapter are set before the first run, since that run opens the device.
    impl.directMl = gpu.runtime();
    impl.adapter = 1;
    const Input input;

    testing::internal::CaptureStderr();
    expectScaled(impl.run("start", {"x"}, &input.value, {"out"})[0], -1.0f);
    expectScaled(impl.run("ema", {"x"}, &input.value, {"block2"})[0], 2.0f);
    (void)impl.run("start", {"x"}, &input.value, {"out"});
    const std::string diagnostics = testing::internal::GetCapturedStderr();

    // The first session opens the device by adapter index, the second takes the shared device and
    // queue, and the repeated run of start makes no call at all.
    EXPECT_EQ(gpu.api.calls, (std::vector<std::string>{"index 1", "device shared"}));
    EXPECT_EQ(impl.dmlDevice, gpu.api.heldDevice);
    EXPECT_EQ(impl.dmlQueue, gpu.api.heldQueue);
    EXPECT_EQ(impl.gpuSessions.size(), 2u);
    // One line is written per session opened, so three runs give two lines.
    EXPECT_EQ(diagnostics, "engine1 DirectML adapter=1 graph=start assigned=5\n"
                           "engine1 DirectML adapter=1 graph=ema assigned=5\n");
}

TEST(DirectMlSession, RefusesEachBrokenStepOfTheGpuPath)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeGpuRuntime&, DirectMlRuntime&)> breakIt;
        const char* message;
    };
    // Each case breaks one step and names the message expected for it. Cases change either the
    // runtime copy or the fake behind it; the last has a trailing space in the provider name,
    // which shows that the name must match exactly.
    const std::vector<Case> cases{
        {"other runtime", [](FakeGpuRuntime&, DirectMlRuntime& r) { r.version = "1.24.5"; },
         "DirectML requires ORT 1.24.4"},
        {"no provider interface", [](FakeGpuRuntime& g, DirectMlRuntime& r) { r = g.runtime("1.24.4", false); },
         "DirectML unavailable"},
        {"no device", [](FakeGpuRuntime& g, DirectMlRuntime&) { g.api.giveDevice = false; },
         "Missing DirectML device or queue"},
        {"no queue", [](FakeGpuRuntime& g, DirectMlRuntime&) { g.api.giveQueue = false; },
         "Missing DirectML device or queue"},
        {"all on the CPU", [](FakeGpuRuntime& g, DirectMlRuntime&) { g.assigned = {{"CPUExecutionProvider", 5}}; },
         "no nodes assigned to DirectML"},
        {"provider name differs", [](FakeGpuRuntime& g, DirectMlRuntime&) { g.assigned = {{"DmlExecutionProvider ", 5}}; },
         "no nodes assigned to DirectML"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeGpuRuntime gpu;
        Acoustic acoustic(fixtures, 4, {}, directMlProvider);
        auto& impl = acoustic.impl();
        DirectMlRuntime runtime = gpu.runtime();
        // The change has to be made before the assignment below, as some cases alter or replace
        // this local runtime.
        c.breakIt(gpu, runtime);
        impl.directMl = runtime;
        const Input input;
        try
        {
            (void)impl.createSession("middle", false);
            ADD_FAILURE() << "opened";
        }
        catch (const ModelError& error)
        {
            EXPECT_STREQ(error.what(), c.message);
        }
        // createSession throws a ModelError, and run must report the same text as a ProviderError.
        EXPECT_EQ(providerErrorOf([&] { (void)impl.run("middle", {"x"}, &input.value, {"out"}); }), c.message);
        EXPECT_TRUE(impl.gpuSessions.empty());
        // The ordinary models keep running on the CPU.
        expectScaled(impl.run("head", {"x"}, &input.value, {"out"})[0], -1.0f);
    }
}

TEST(DirectMlSession, ThisSystemOffersNoDirectMl)
{
    const auto runtime = systemDirectMlRuntime();
    EXPECT_EQ(runtime.version, Ort::GetVersionString());
    // Without a provider interface the GPU path has nothing to open a device with.
    EXPECT_EQ(runtime.providerApi(), nullptr);
}

} // namespace
} // namespace nurvo::engine1
