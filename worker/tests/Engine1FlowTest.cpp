// The Engine 1.0 flow with its two runs replaced: the waveform it reads, and its branch for a GPU failure of
// the opening pass.
#include "worker/Engine1Flow.h"

#include "engine/analysis/Errors.h"
#include "testing/ScopedEnvironment.h"
#include "testing/ScratchFolder.h"
#include "worker/Cancellation.h"
#include "worker/Wav.h"
#include "worker/WorkerProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace nurvo
{
namespace
{

namespace fs = std::filesystem;

const fs::path devSet = fs::path(NURVO_DEV_ENGINE_DIR) / "engine1";

// Maps of one frame whose attack values all hold `mark`, so that each run's maps can be told apart.
C11Maps markedMaps(float mark)
{
    C11Maps maps;
    maps.frames = 1;
    maps.samples = 256;
    for (auto* map : {&maps.attack, &maps.held, &maps.end, &maps.offset, &maps.attackLogit})
        map->assign(88, 0.0f);
    maps.attack.assign(88, mark);
    return maps;
}

// Runs that record what they are asked, in order, with the engine's provider at that moment. The opening pass
// fails with a GPU error while the engine is on DirectML; `secondOpening` decides the CPU retry.
struct RecordingRuns
{
    std::vector<std::string> calls;
    std::vector<engine1::Waveform> analysed; // the waveform of each analysis
    std::function<void()> secondOpening = [] {};
    int analyses = 0;

    static std::string providerOf(const engine1::Acoustic& engine)
    {
        return engine.provider() == engine1::directMlProvider ? "gpu" : "cpu";
    }

    Engine1Runs runs()
    {
        Engine1Runs runs;
        runs.analyse = [this](engine1::Acoustic& engine, const engine1::Waveform& waveform, const fs::path&,
                              const engine1::CancelTest&, const engine1::ProgressFunction& progress)
        {
            calls.push_back("analyse on " + providerOf(engine) + (progress ? " with progress" : ""));
            analysed.push_back(waveform);
            ++analyses;
            engine1::Result result;
            result.notes = {{0.5, 1.0, 59 + analyses}};
            result.maps = markedMaps(static_cast<float>(analyses));
            result.registerShift = 12 * (analyses - 1);
            return result;
        };
        runs.openingPass = [this](engine1::Acoustic& engine, const engine1::Waveform& padded,
                                  const engine1::CancelTest&, const engine1::ProgressFunction& progress)
        {
            calls.push_back("opening on " + providerOf(engine) + " of " + std::to_string(padded.size()) +
                            (progress ? " with progress" : ""));
            if (engine.provider() == engine1::directMlProvider)
                throw engine1::ProviderError("device removed");
            secondOpening();
            engine1::Observation observation;
            observation.maps["ema"] = markedMaps(9.0f);
            return observation;
        };
        return runs;
    }
};

// The waveform the flow hands to the analysis, read a stretch at a time from one or two channels and whole
// from more, is the one made from the whole file's samples: for every channel count, rate and thread count,
// over several of the resampler's pieces.
TEST(Engine1Input, TheWaveformOfTheInputIsThatOfItsWholeSamples)
{
    nurvo::testing::ScratchFolder scratch{"nurvo-engine1-input-"};
    struct Case
    {
        std::size_t channels;
        std::int32_t rate;
        int threads;
    };
    const Case cases[] = {{1, 44100, 3}, {2, 44100, 1}, {2, 44100, 8}, {2, 48000, 3}, {1, 22050, 2}, {3, 44100, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate) + ", " +
                     std::to_string(c.threads) + " threads");
        const std::size_t frames = 300001;
        std::vector<std::vector<float>> audio(c.channels, std::vector<float>(frames));
        for (std::size_t ch = 0; ch < c.channels; ++ch)
            for (std::size_t i = 0; i < frames; ++i)
                audio[ch][i] = 0.4f * std::sin(0.001f * static_cast<float>(i * (ch + 3))) +
                               (i % 97 == 0 ? 0.3f : 0.0f);
        std::vector<const float*> pointers;
        for (const auto& channel : audio)
            pointers.push_back(channel.data());
        const fs::path input = scratch.path() / "input.wav";
        writeWav(input, c.rate, pointers, frames);
        const WavData whole = readWav(input);
        std::vector<const float*> read;
        for (const auto& channel : whole.channels)
            read.push_back(channel.data());
        const engine1::Waveform expected = engine1::makeWaveform(read, frames, c.rate);

        WorkerOptions options;
        options.input = input;
        options.noteModel = devSet;
        options.threads = c.threads;
        options.provider = Engine1Provider::cpu;
        options.single = true;
        options.engine1 = true;
        engine1::Waveform analysed;
        Engine1Runs runs;
        runs.analyse = [&](engine1::Acoustic&, const engine1::Waveform& waveform, const fs::path&,
                           const engine1::CancelTest&, const engine1::ProgressFunction&)
        {
            analysed = waveform;
            return engine1::Result{};
        };
        runs.openingPass = [](engine1::Acoustic&, const engine1::Waveform&, const engine1::CancelTest&,
                              const engine1::ProgressFunction&)
        {
            engine1::Observation observation;
            observation.maps["ema"] = markedMaps(1.0f);
            return observation;
        };
        ::testing::internal::CaptureStdout();
        const Analysis analysis = runEngine1(options, runs);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(analysed, expected);
        EXPECT_DOUBLE_EQ(analysis.seconds, static_cast<double>(frames) / c.rate);
    }
}

class Engine1Restart : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A loud first sample: the opening pass runs.
        std::vector<float> audio(44100, 0.0f);
        audio[0] = 0.5f;
        writeWav(input, 44100, {audio.data()}, audio.size());
        options.input = input;
        options.output = scratch.path() / "result.nurvoan";
        options.noteModel = devSet;
        options.threads = 2;
        options.single = true;
        options.engine1 = true;
    }

    void TearDown() override { cancelFlag.store(false); }

    nurvo::testing::ScratchFolder scratch{"nurvo-engine1-restart-"};
    fs::path input = scratch.path() / "input.wav";
    WorkerOptions options;
    RecordingRuns recorded;
};

TEST_F(Engine1Restart, AGpuFailureOfTheOpeningPassRunsEverythingAgainOnTheCpu)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const Analysis analysis = runEngine1(options, recorded.runs());
    const std::string lines = ::testing::internal::GetCapturedStdout();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::string opening = std::to_string(22050 + 22528);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"analyse on gpu with progress",
                                                        "opening on gpu of " + opening + " with progress",
                                                        "analyse on cpu", // no progress: it never steps back
                                                        "opening on cpu of " + opening + " with progress"}));
    // The CPU run analyses the waveform of the first run, not the opening pass's padded one.
    ASSERT_EQ(recorded.analysed.size(), 2u);
    EXPECT_EQ(recorded.analysed[0].size(), 22050u);
    EXPECT_EQ(recorded.analysed[1], recorded.analysed[0]);
    EXPECT_NE(errors.find("engine1 opening DirectML failed, restarting on CPU: device removed\n"),
              std::string::npos)
        << errors;
    // The CPU run's result throughout: notes, register, maps and the opening maps.
    const C11Maps& music = analysis.parts[1].c11;
    ASSERT_TRUE(music.single);
    ASSERT_EQ(music.single->accepted.size(), 1u);
    EXPECT_EQ(music.single->accepted[0].pitch, 61);
    EXPECT_EQ(music.single->registerOffset, 12);
    EXPECT_EQ(music.attack.front(), 2.0f);
    EXPECT_EQ(music.single->opening.attack.front(), 9.0f);
    EXPECT_NE(lines.find("backend engine1-cpu-fallback\nstage findingNotes 1.000000\n"), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("backend engine1-directml-hybrid"), std::string::npos) << lines;
}

TEST_F(Engine1Restart, ACancelledRunDoesNotRestart)
{
    recorded.secondOpening = [] { ADD_FAILURE() << "restarted"; };
    cancelFlag.store(true);
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(runEngine1(options, recorded.runs()), Cancelled);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(recorded.calls.size(), 2u);
}

// The whole worker run with the replaced runs: how each end of the restart leaves the process.
TEST_F(Engine1Restart, ExitCodesOfTheRestart)
{
    // Decided heap tunables: the worker does not start itself again, which would drop the replaced runs.
    const nurvo::testing::ScopedEnvironment decidedHeap("GLIBC_TUNABLES",
                                                        "glibc.malloc.hugetlb=0:glibc.malloc.arena_max=8");
    const std::vector<std::string> arguments{
        "nurvo-worker", "--in",          input.string(), "--out", options.output.string(),
        "--note-model", devSet.string(), "--threads",    "2",     "--single",
        "--engine1"};
    struct Case
    {
        const char* what;
        std::function<void()> secondOpening;
        int exitCode;
    };
    const Case cases[] = {
        {"the CPU run succeeds", [] {}, 0},
        {"cancelled during the CPU run",
         []
         {
             cancelFlag.store(true);
             throw engine1::ProviderError("lost");
         },
         4},
        {"a model error on the CPU", [] { throw ModelError("broken opening"); }, 3},
        {"another GPU error", [] { throw engine1::ProviderError("lost again"); }, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        recorded.secondOpening = c.secondOpening;
        EXPECT_EXIT(
            {
                std::freopen("/dev/null", "w", stdout);
                // Should the worker start itself again after all, this test program then runs no test.
                ::setenv("GTEST_FILTER", "-*", 1);
                runWorker(arguments, recorded.runs());
            },
            ::testing::ExitedWithCode(c.exitCode),
            "engine1 opening DirectML failed, restarting on CPU: device removed");
        EXPECT_EQ(fs::exists(options.output), c.exitCode == 0);
        EXPECT_FALSE(fs::exists(options.output.string() + ".part"));
        fs::remove(options.output);
    }
}

} // namespace
} // namespace nurvo
