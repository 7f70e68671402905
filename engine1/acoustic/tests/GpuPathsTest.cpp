// The DirectML-only paths of the acoustic analysis, driven through a stand-in GPU that runs on the CPU: the
// hybrid secondary task, the opening pass prepared alongside and its cache, the first-tile test, the
// extended mode, and the restart on the CPU after a GPU failure.
#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/CpuRestart.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/tests/support/FakeDirectMl.h"
#include "engine1/acoustic/tests/support/AnalysisChecks.h"
#include "engine1/acoustic/tests/support/TestWaveforms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>

namespace nurvo::engine1
{
namespace
{

using fakes::errorOf;
using fakes::namesOf;
using fakes::expectSameMaps;
using fakes::ProgressLog;

const std::filesystem::path plain = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "engine1-acoustic" / "plain";
constexpr std::size_t openingLead = 22528;

// A loud start and one tile; the opening pass (with its 22,528 leading zeros) needs a second tile.
std::vector<std::int16_t> loudStart(std::size_t samples = 176000)
{
    return fakes::toneWaveform(samples, {{64, 0.0, 3.0, 0.5}, {71, 4.0, 3.5, 0.5}});
}

std::vector<std::int16_t> padded(const std::vector<std::int16_t>& audio)
{
    std::vector<std::int16_t> result(openingLead, 0);
    result.insert(result.end(), audio.begin(), audio.end());
    return result;
}

void expectSameObservation(const Observation& actual, const Observation& expected)
{
    expectSameMaps(actual, expected);
    EXPECT_EQ(actual.onsets, expected.onsets);
    EXPECT_EQ(actual.onsetFeatures, expected.onsetFeatures);
    EXPECT_EQ(actual.guide, expected.guide);
    EXPECT_EQ(actual.blocks, expected.blocks);
    EXPECT_EQ(actual.blockRows, expected.blockRows);
    EXPECT_EQ(actual.deferredMode, expected.deferredMode);
    ASSERT_EQ(actual.deferred.size(), expected.deferred.size());
    for (std::size_t i = 0; i < actual.deferred.size(); ++i)
    {
        EXPECT_EQ(actual.deferred[i].x8, expected.deferred[i].x8);
        EXPECT_EQ(actual.deferred[i].fine, expected.deferred[i].fine);
    }
}

// A DirectML engine on the stand-in GPU whose chord test finds no chords, so the heads stay deferred.
struct GpuEngine
{
    fakes::FakeGpuRuntime gpu;
    Acoustic acoustic;
    int chordTests = 0;

    explicit GpuEngine(int threads = 2, bool extended = false) : acoustic(plain, threads, {}, directMlProvider)
    {
        fakes::pretendGpu(acoustic, gpu, extended);
        acoustic.useChordTest([this](const std::vector<Note>&) {
            ++chordTests;
            return false;
        });
    }
};

Observation cpuAnalysis(const std::vector<std::int16_t>& audio, bool deferred)
{
    Acoustic cpu(plain, 2, {}, cpuProvider);
    return deferred ? cpu.analyseDeferred(audio, {}, {}) : cpu.analyse(audio, false, false, {}, {});
}

TEST(OpeningPass, IsQueuedOnlyForAHybridGpuAnalysisWithALoudStart)
{
    std::vector<std::int16_t> longest(6615000, 0);
    longest[1763] = -128;
    struct Case
    {
        const char* name;
        int provider, threads;
        std::function<void(std::vector<std::int16_t>&)> change;
        bool queued;
    };
    const std::vector<Case> cases{
        {"loud at the last sample of the start", directMlProvider, 2, [](auto&) {}, true},
        {"one sample too long", directMlProvider, 2, [](auto& audio) { audio.push_back(0); }, false},
        {"quiet start", directMlProvider, 2, [](auto& audio) { audio[1763] = 127; audio[1764] = 20000; }, false},
        {"one thread", directMlProvider, 1, [](auto&) {}, false},
        {"the CPU", cpuProvider, 8, [](auto&) {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::int16_t> audio = longest;
        c.change(audio);
        const Acoustic acoustic(plain, c.threads, {}, c.provider);
        std::vector<Acoustic::Impl::Pass> queued;
        acoustic.impl().queueOpeningPass(queued, audio);
        ASSERT_EQ(queued.size(), c.queued ? 1u : 0u);
        if (!c.queued)
            continue;
        const auto& pass = queued.front();
        EXPECT_EQ(pass.audio.size(), 6637528u);
        EXPECT_EQ(pass.audio[openingLead - 1], 0);
        EXPECT_EQ(pass.audio[openingLead + 1763], -128);
        EXPECT_EQ(pass.variant, 0);
        EXPECT_EQ(pass.budget, 1);
        EXPECT_EQ(pass.preparedTiles, 0);
        EXPECT_EQ(pass.maps.frames, 0u);
    }
}

TEST(OpeningPass, IsPreparedAlongsideAndServedOnceFromTheCache)
{
    GpuEngine engine;
    const auto audio = loudStart();
    ProgressLog progress;
    const Observation hybrid = engine.acoustic.analyseDeferred(audio, {}, progress.function());
    expectSameObservation(hybrid, cpuAnalysis(audio, true));
    EXPECT_EQ(engine.chordTests, 1);
    EXPECT_EQ(progress.values.size(), 9u); // one tile, heads deferred, secondary models on their task
    EXPECT_FLOAT_EQ(progress.values.back(), 0.71428573f);

    auto& impl = engine.acoustic.impl();
    // The hybrid analysis ran the heads on CPU sessions and "raw"/"wide" on secondary ones; both are released.
    EXPECT_TRUE(impl.cpuSessions.empty());
    EXPECT_TRUE(impl.secondarySessions.empty());
    EXPECT_EQ(impl.gpuSessions.size(), 3u);
    ASSERT_EQ(impl.passCache.size(), 1u);
    EXPECT_EQ(impl.passCache[0].preparedTiles, 2); // the second tile was computed after the analysis's only one

    // A variant request never matches the opening pass.
    (void)variantPass(engine.acoustic, padded(audio), 0, {}, {});
    EXPECT_EQ(impl.passCache[0].preparedTiles, 2);

    const Observation expected = cpuAnalysis(padded(audio), false);
    ProgressLog hit;
    const Observation cached = engine.acoustic.analyse(padded(audio), false, false, {}, hit.function());
    expectSameMaps(cached, expected);
    EXPECT_EQ(hit.values, std::vector<float>{1.0f});
    ASSERT_EQ(impl.passCache.size(), 1u);
    EXPECT_TRUE(impl.passCache[0].audio.empty());
    EXPECT_EQ(impl.passCache[0].budget, 0);

    // The identical request again finds only the spent placeholder and computes the maps on the GPU path.
    ProgressLog again;
    expectSameMaps(engine.acoustic.analyse(padded(audio), false, false, {}, again.function()), expected);
    EXPECT_EQ(again.values.size(), 6u);
    EXPECT_FLOAT_EQ(again.values.back(), 1.0f);

    // An analysis of every map empties the cache first; a quiet start queues nothing.
    (void)engine.acoustic.analyseDeferred(std::vector<std::int16_t>(30000, 100), {}, {});
    EXPECT_TRUE(impl.passCache.empty());
}

TEST(FirstTile, ChordsInTheFirstTileOrLateChordsRunTheHeadsInline)
{
    struct Case
    {
        const char* name;
        std::vector<std::int16_t> audio;
        std::optional<bool> chords; // the chord test's answer; none: no test installed
        bool inline_;
    };
    const std::vector<nurvo::testing::Tone> lateChord{{57, 8.5, 3.5, 0.3}, {64, 8.5, 3.5, 0.3}, {69, 8.5, 3.5, 0.3}};
    const std::vector<Case> cases{
        {"no chords", loudStart(), false, false},
        {"chords in the first tile", loudStart(), true, true},
        {"no chord test", loudStart(), std::nullopt, true},
        {"chords after the first tile", fakes::toneWaveform(300000, lateChord), false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GpuEngine engine;
        if (c.chords)
            engine.acoustic.useChordTest([&c](const std::vector<Note>&) { return *c.chords; });
        else
            engine.acoustic.useChordTest({});
        ProgressLog progress;
        const Observation observation = engine.acoustic.analyseDeferred(c.audio, {}, progress.function());
        const std::size_t tiles = static_cast<std::size_t>(tileCount(c.audio.size()));
        EXPECT_EQ(observation.deferred.size(), c.inline_ ? 0u : tiles);
        EXPECT_EQ(observation.maps.contains("focus"), c.inline_);
        EXPECT_EQ(observation.maps.size(), 10u - (c.inline_ ? 0u : 4u));
        // The steps of a tile grow by the four heads from the test on, so progress still ends at 1.
        EXPECT_FLOAT_EQ(progress.values.back(), c.inline_ ? 1.0f : 0.71428573f);
        EXPECT_TRUE(std::is_sorted(progress.values.begin(), progress.values.end()));
    }
}

TEST(ExtendedMode, RunsEveryModelBoundAndPreparesThePassesInline)
{
    GpuEngine engine(4, true);
    const auto audio = loudStart(200000);
    ProgressLog progress;
    const Observation observation = engine.acoustic.analyseDeferred(audio, {}, progress.function());
    expectSameObservation(observation, cpuAnalysis(audio, true));
    auto& impl = engine.acoustic.impl();
    EXPECT_TRUE(impl.extended);
    EXPECT_EQ(progress.values.size(), 2u * 10u); // not hybrid: the secondary models tick on this thread
    // Nothing is released in the extended mode.
    EXPECT_TRUE(impl.cpuSessions.contains("risk4096"));
    EXPECT_EQ(impl.secondarySessions.size(), 2u);
    ASSERT_EQ(impl.passCache.size(), 1u);
    EXPECT_EQ(impl.passCache[0].preparedTiles, 2);
}

TEST(CpuRestart, AFailedGpuAttemptRunsAgainOnTheCpuWithTheSameResult)
{
    const auto audio = loudStart();
    const Observation expected = cpuAnalysis(audio, true);

    // This system has no private DirectML library: the adapter choice fails before any run.
    Acoustic withoutGpu(plain, 2, {}, directMlProvider);
    ::testing::internal::CaptureStderr();
    const Observation restarted = runWithCpuRestart(withoutGpu, {}, {}, [&](const ProgressFunction& progress) {
        return withoutGpu.analyseDeferred(audio, {}, progress);
    });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "engine1 DirectML failed, restarting on CPU: missing private DirectML.dll\n");
    EXPECT_EQ(withoutGpu.provider(), cpuProvider);
    expectSameObservation(restarted, expected);

    // A GPU that fails in the middle of the analysis (in the opening pass's second tile): progress
    // passed on never steps back.
    GpuEngine engine;
    BoundRunner working = engine.acoustic.impl().boundRunner;
    std::atomic<int> boundRuns = 0;
    engine.acoustic.impl().boundRunner = [&](const std::string& model, const std::vector<BoundInput>& inputs,
                                             const std::vector<std::string>& outputs, int placement) {
        if (++boundRuns == 4)
            throw ProviderError("device removed");
        return working(model, inputs, outputs, placement);
    };
    ProgressLog progress;
    ::testing::internal::CaptureStderr();
    const Observation afterFailure = runWithCpuRestart(
        engine.acoustic, {}, progress.function(),
        [&](const ProgressFunction& reporter) { return engine.acoustic.analyseDeferred(audio, {}, reporter); });
    const std::string diagnostics = ::testing::internal::GetCapturedStderr(); // also the stand-in's sessions
    EXPECT_TRUE(diagnostics.ends_with("\nengine1 DirectML failed, restarting on CPU: device removed\n")) << diagnostics;
    expectSameObservation(afterFailure, expected);
    EXPECT_EQ(boundRuns, 4);
    EXPECT_TRUE(engine.acoustic.impl().passCache.empty());
    EXPECT_TRUE(std::adjacent_find(progress.values.begin(), progress.values.end(), std::greater_equal<float>())
                == progress.values.end());
    EXPECT_FLOAT_EQ(progress.values.back(), 0.71428573f);
}

TEST(CpuRestart, AGpuFailureDuringCancellationEndsTheRun)
{
    GpuEngine engine;
    std::atomic<bool> cancel = false;
    engine.acoustic.impl().boundRunner = [&](const std::string&, const std::vector<BoundInput>&,
                                             const std::vector<std::string>&, int) -> std::vector<Ort::Value> {
        cancel = true;
        throw ProviderError("device removed");
    };
    const auto audio = loudStart();
    const CancelTest cancelled = [&] { return cancel.load(); };
    EXPECT_EQ(errorOf([&] {
                  (void)runWithCpuRestart(engine.acoustic, cancelled, {}, [&](const ProgressFunction& progress) {
                      return engine.acoustic.analyseDeferred(audio, cancelled, progress);
                  });
              }),
              "analysis cancelled");
    EXPECT_EQ(engine.acoustic.provider(), directMlProvider);
}

} // namespace
} // namespace nurvo::engine1
