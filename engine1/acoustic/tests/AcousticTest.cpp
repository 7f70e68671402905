/*
 * Checks how the engine sets itself up before analysing anything: how threads are split, which
 * provider and options each model's session gets, which setups are refused, and what useCpu
 * resets. The tests look into the engine's state through impl(), often after building it for
 * DirectML. The later ones swap the fixture models for a scratch folder, to see how links,
 * directories and broken or absent models are told apart.
 */
#include "engine1/acoustic/Acoustic.h"

#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"

#include "testing/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nurvo::engine1
{
namespace
{

const std::filesystem::path fixtures = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "engine1";

// Under DirectML the secondary share is three fifths rounded down and the base gets the rest, each
// at least 1. For 16 threads that is 9 (from 9.6) and 7; for 3 it is 1 (from 1.8) and 2.
TEST(AcousticThreads, SplitUnderDirectMlGivesThreeFifthsToTheSecondarySessionsAndTheCpuOneThreadARun)
{
    struct Case
    {
        int threads, secondary, base;
    };
    // Counts of 1, 0 and -3 all end at 1 and 1, so neither side is ever left without a thread.
    for (const Case& c : {Case{0, 1, 1}, Case{1, 1, 1}, Case{2, 1, 1}, Case{3, 1, 2}, Case{4, 2, 2}, Case{8, 4, 4},
                          Case{10, 6, 4}, Case{16, 9, 7}, Case{-3, 1, 1}})
    {
        SCOPED_TRACE(c.threads);
        const auto split = splitThreads(c.threads, directMlProvider);
        EXPECT_EQ(split.secondThreads, c.secondary);
        EXPECT_EQ(split.baseIntraOpThreads, c.base);
        const auto cpu = splitThreads(c.threads, cpuProvider);
        EXPECT_EQ(cpu.secondThreads, 1);
        EXPECT_EQ(cpu.baseIntraOpThreads, 1);
    }
}

// The total is kept beside the split: 10 threads stay 10 while the secondary share is 6.
TEST(AcousticThreads, EngineKeepsItsSplit)
{
    Acoustic directMl(fixtures, 10, {}, directMlProvider);
    EXPECT_EQ(directMl.impl().secondThreads, 6);
    EXPECT_EQ(directMl.impl().threads, 10);
    Acoustic cpu(fixtures, 10, {}, cpuProvider);
    EXPECT_EQ(cpu.impl().secondThreads, 1);
}

// Two rules show in the table. Outside the extended mode only "start", "middle" and "ema" may use
// DirectML. In the extended mode every listed model does, a secondary session turns graph fusion
// off, and a model outside those three turns the memory arena off, so "wide" as a secondary gets
// both entries.
TEST(AcousticSessions, PlanPutsOnlyTheGpuModelsOnDirectMlUnlessExtended)
{
    using Entries = std::vector<std::pair<std::string, std::string>>;
    const Entries noFusion{{"ep.dml.disable_graph_fusion", "1"}};
    const Entries noArena{{"ep.dml.disable_memory_arena", "1"}};
    const Entries neither{};
    const Entries both{{"ep.dml.disable_graph_fusion", "1"}, {"ep.dml.disable_memory_arena", "1"}};
    struct Case
    {
        int provider;
        bool extended, secondary;
        const char* model;
        bool directMl;
        std::optional<int> threads;
        Entries entries;
    };
    // A thread count is set only for secondary sessions under DirectML; with the CPU provider even
    // a secondary one keeps nullopt.
    const std::vector<Case> cases{
        {cpuProvider, false, false, "start", false, std::nullopt, neither},
        {cpuProvider, true, true, "raw", false, std::nullopt, neither},
        {directMlProvider, false, false, "start", true, std::nullopt, neither},
        {directMlProvider, false, false, "ema", true, std::nullopt, neither},
        {directMlProvider, false, false, "head", false, std::nullopt, neither},
        {directMlProvider, false, true, "raw", false, 4, neither},
        {directMlProvider, true, false, "head", true, std::nullopt, noArena},
        {directMlProvider, true, true, "wide", true, 4, both},
        {directMlProvider, true, false, "middle", true, std::nullopt, neither},
        {directMlProvider, true, true, "start", true, 4, noFusion},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.provider << " " << c.extended << " " << c.secondary << " " << c.model);
        const auto plan = planSession(c.provider, c.extended, c.secondary, c.model, 4);
        EXPECT_EQ(plan.directMl, c.directMl);
        EXPECT_EQ(plan.intraOpThreads, c.threads);
        EXPECT_EQ(plan.configEntries, c.entries);
    }
    // Names match whole and with their case, so "Start" and "ema2" do not count.
    for (const char* name : {"start", "middle", "ema"})
        EXPECT_TRUE(isGpuModel(name));
    for (const char* name : {"raw", "wide", "Start", "ema2", ""})
        EXPECT_FALSE(isGpuModel(name));
}

// A cache path that is not empty is enough for the constructor to throw, and the provider decides
// the message.
TEST(AcousticSetUp, RefusesACoreMlCache)
{
    for (auto [provider, message] : {std::pair{cpuProvider, "Core ML requires Apple silicon"},
                                     std::pair{directMlProvider, "cannot combine DirectML and Core ML"}})
    {
        try
        {
            Acoustic acoustic(fixtures, 4, "/tmp/coreml-cache", provider);
            // Reached only if nothing was thrown. It records the failure without throwing, so the
            // handler below cannot swallow it.
            ADD_FAILURE() << "built";
        }
        catch (const ModelError& error)
        {
            EXPECT_STREQ(error.what(), message);
        }
    }
}

// All three conditions must hold together, so each is broken in turn while the others are met.
TEST(AcousticSetUp, HybridOnlyOnDirectMlWithTwoThreadsAndFiveMinutes)
{
    Acoustic acoustic(fixtures, 2, {}, directMlProvider);
    EXPECT_EQ(acoustic.provider(), directMlProvider);
    EXPECT_TRUE(acoustic.supportsHybrid(0));
    // 300 s * 22,050 Hz = 6,615,000 samples; the limit itself is still allowed.
    EXPECT_TRUE(acoustic.supportsHybrid(6615000));
    EXPECT_FALSE(acoustic.supportsHybrid(6615001));
    EXPECT_FALSE(Acoustic(fixtures, 1, {}, directMlProvider).supportsHybrid(1000));
    EXPECT_FALSE(Acoustic(fixtures, 8, {}, cpuProvider).supportsHybrid(1000));

    // Switching to the CPU ends hybrid support but keeps the thread count and the model folder.
    acoustic.useCpu();
    EXPECT_EQ(acoustic.provider(), cpuProvider);
    EXPECT_FALSE(acoustic.supportsHybrid(1000));
    EXPECT_EQ(acoustic.impl().threads, 2);
    EXPECT_EQ(acoustic.impl().modelFolder, fixtures);
}

// Fills both session maps and the GPU fields first, so that the checks after useCpu cannot pass on
// values that were empty from the start.
TEST(AcousticSetUp, UseCpuDropsTheSessionsAndTheGpuState)
{
    Acoustic acoustic(fixtures, 4, {}, directMlProvider);
    float input[4] = {1, 2, 3, 4};
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    // The tensor uses `input` in place, so the array must outlive the runs. The shape is a
    // temporary, which is enough because it is read during the call.
    const Ort::Value value = Ort::Value::CreateTensor<float>(memory, input, 4, std::array<std::int64_t, 2>{1, 4}.data(), 2);
    const std::vector<const char*> inputs{"x"}, outputs{"out"};
    (void)acoustic.impl().run("raw", inputs, &value, outputs);
    (void)acoustic.impl().run("head", inputs, &value, outputs);
    // Set by hand and only after the two runs: with `extended` on, the plan would have sent "raw"
    // and "head" to DirectML, whereas without it both run on the CPU and the test needs no GPU.
    acoustic.impl().adapter = 0;
    acoustic.impl().extended = true;
    ASSERT_EQ(acoustic.impl().secondarySessions.size(), 1u);

    acoustic.useCpu();
    const auto& impl = acoustic.impl();
    EXPECT_TRUE(impl.secondarySessions.empty());
    EXPECT_TRUE(impl.cpuSessions.empty());
    EXPECT_EQ(impl.adapter, -1);
    EXPECT_FALSE(impl.extended);
    EXPECT_TRUE(impl.coremlCache.empty());
    // Four threads had given the secondary sessions 2; the split is worked out again for the CPU.
    EXPECT_EQ(impl.secondThreads, 1);
    EXPECT_FALSE(impl.dmlDevice);
}

class ModelFolder : public ::testing::Test
{
protected:
    nurvo::testing::ScratchFolder scratch{"nurvo-engine1-"};
    // A reference into `scratch`, so it has to be declared after it.
    const std::filesystem::path& folder = scratch.path();

    // The content is not a real model: enough for a check that the file exists, but opening a
    // session on it fails.
    void touch(const std::string& name) { std::ofstream(folder / name) << "model"; }
};

// A directory with the right name does not count, and one bad name fails the whole list, while an
// empty list passes.
TEST_F(ModelFolder, ChecksThatEveryModelIsARegularFile)
{
    touch("focus.onnx");
    touch("joint.onnx");
    touch("supervised.onnx");
    std::filesystem::create_directory(folder / "rl.onnx");
    const Acoustic acoustic(folder, 1, {}, cpuProvider);
    const auto& impl = acoustic.impl();
    EXPECT_FALSE(impl.checkModelFiles({"focus", "joint", "rl", "supervised"}));
    EXPECT_TRUE(impl.checkModelFiles({"focus", "joint", "supervised"}));
    EXPECT_TRUE(impl.checkModelFiles({}));
    EXPECT_FALSE(impl.checkModelFiles({"focus", "absent"}));
    // The same engine now answers differently, so the check looks at the disk on each call and
    // keeps no earlier answer.
    std::filesystem::remove(folder / "rl.onnx");
    touch("rl.onnx");
    EXPECT_TRUE(impl.checkModelFiles({"focus", "joint", "rl", "supervised"}));
    // A link to a model file counts as the file.
    std::filesystem::create_symlink(folder / "rl.onnx", folder / "linked.onnx");
    EXPECT_TRUE(impl.checkModelFiles({"linked"}));
}

// An absent model gives false, as in the test above, but a path whose status cannot be read must
// throw, so that the two cases are not confused.
TEST_F(ModelFolder, AFailingStatusQueryIsAnError)
{
    // A link to itself cannot be resolved, and an overlong name cannot be looked up: neither is "not found".
    std::filesystem::create_symlink(folder / "loop.onnx", folder / "loop.onnx");
    const Acoustic acoustic(folder, 1, {}, cpuProvider);
    // 300 characters exceed the 255 that common file systems allow for a name.
    for (const std::string& name : {std::string("loop"), std::string(300, 'm')})
    {
        try
        {
            (void)acoustic.impl().checkModelFiles({name});
            ADD_FAILURE() << "no error";
        }
        catch (const std::filesystem::filesystem_error& error)
        {
            EXPECT_NE(std::string(error.what()).find("status"), std::string::npos) << error.what();
        }
    }
}

// Both an absent and an unreadable model throw, and the session map stays empty, so a later call
// cannot find a half-made entry.
TEST_F(ModelFolder, AMissingModelFailsItsSessionAndInsertsNothing)
{
    Acoustic acoustic(folder, 1, {}, cpuProvider);
    auto& impl = acoustic.impl();
    EXPECT_THROW((void)impl.createSession("absent", false), Ort::Exception);
    touch("broken.onnx");
    EXPECT_THROW((void)impl.createSession("broken", false), Ort::Exception);
    EXPECT_TRUE(impl.cpuSessions.empty());
}

} // namespace
} // namespace nurvo::engine1
