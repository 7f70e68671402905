// The deferred heads at their length limit, progress across the analysis and the resolution, and
// cancellation between tiles.
#include "engine/analysis/Errors.h"
#include "engine1/acoustic/AcousticImpl.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/acoustic/tests/support/AnalysisChecks.h"
#include "engine1/acoustic/tests/support/TestWaveforms.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

namespace nurvo::engine1
{
namespace
{

using fakes::errorOf;
using fakes::namesOf;
using fakes::ProgressLog;

const std::filesystem::path plain = std::filesystem::path(NURVO_MODEL_FIXTURES_DIR) / "engine1-acoustic" / "plain";
// 10/14: a tile gives 14 ticks in all, 10 in the analysis and 4 from the deferred heads. For eight
// tiles that is 80 of 112.
constexpr float deferredEnd = 0.71428573f;

// One-second tones every 1.5 s, as long as they end within the waveform. The pitch climbs by 5 and
// wraps within 57 to 80: 62, 67, 72, 77, 58 and so on. As 5 and 24 share no factor, all 24 pitches
// come before one repeats.
std::vector<std::int16_t> music(std::size_t samples)
{
    std::vector<nurvo::testing::Tone> tones;
    int pitch = 57;
    for (double start = 0.25; start + 1.0 < static_cast<double>(samples) / 22050.0; start += 1.5)
        tones.push_back({pitch = 57 + (pitch - 57 + 5) % 24, start, 1.0, 0.5});
    return fakes::toneWaveform(samples, tones);
}

TEST(DeferredHeads, AreDeferredUpToEightTilesAndResolvedLater)
{
    Acoustic acoustic(plain, 1, {}, cpuProvider);
    const auto audio = music(1102864); // the longest waveform of 8 tiles
    ProgressLog analysis;
    Observation observation = acoustic.analyseDeferred(audio, {}, analysis.function());
    // The four heads "focus", "joint", "rl" and "supervised" are still absent; their inputs are
    // kept in deferred, one entry per tile.
    EXPECT_EQ(namesOf(observation), (std::set<std::string>{"ema", "lower", "upper", "raw", "wide", "risk4096"}));
    ASSERT_EQ(observation.deferred.size(), 8u);
    EXPECT_EQ(observation.deferred[3].x8.size(), 4384512u);
    EXPECT_EQ(observation.deferred[7].fine.size(), 5829120u);
    EXPECT_TRUE(analysis.rising());
    EXPECT_EQ(analysis.values.size(), 8u * 10u);
    EXPECT_FLOAT_EQ(analysis.values.back(), deferredEnd);
    // The heads' sessions were released with the secondary ones; the main chain's stay.
    EXPECT_EQ(acoustic.impl().cpuSessions.size(), 3u);
    EXPECT_TRUE(acoustic.impl().secondarySessions.empty());

    ProgressLog resolution;
    // Needs the sample count of the analysed waveform, as the tile count that follows from it must
    // match the kept entries.
    acoustic.resolveDeferred(observation, audio.size(), {}, resolution.function());
    EXPECT_EQ(namesOf(observation), (std::set<std::string>{"ema", "lower", "upper", "raw", "wide", "risk4096", "focus",
                                                           "joint", "rl", "supervised"}));
    EXPECT_EQ(observation.deferred.size(), 8u); // the caller drops them
    // Four heads over eight tiles. The resolution carries on the scale of the analysis, from
    // 80/112 up to 1, so a caller can show both as one progress bar.
    EXPECT_EQ(resolution.values.size(), 32u);
    EXPECT_TRUE(resolution.rising());
    EXPECT_GT(resolution.values.front(), deferredEnd);
    EXPECT_FLOAT_EQ(resolution.values.back(), 1.0f);
    // The same three as before the resolution, so the sessions of the heads do not stay open after
    // it.
    EXPECT_EQ(acoustic.impl().cpuSessions.size(), 3u);
    for (const char* head : {"focus", "supervised"})
    {
        EXPECT_EQ(observation.maps.at(head).frames, static_cast<std::uint32_t>(frameCount(audio.size())));
        EXPECT_EQ(observation.maps.at(head).samples, 1102864);
    }

    // Inline, the same heads give the same maps.
    const Observation inline_ = acoustic.analyse(audio, true, false, {}, {});
    // Compared for exact equality: deferring may change when a head runs, but not a single value
    // of its maps.
    for (const char* head : {"focus", "joint", "rl", "supervised"})
    {
        EXPECT_EQ(observation.maps.at(head).attack, inline_.maps.at(head).attack) << head;
        EXPECT_EQ(observation.maps.at(head).offset, inline_.maps.at(head).offset) << head;
    }
}

TEST(DeferredHeads, NineTilesRunThemInline)
{
    Acoustic acoustic(plain, 1, {}, cpuProvider);
    ProgressLog progress;
    // One sample more than the longest waveform of eight tiles. The heads now run within the
    // analysis, so all 14 ticks of each tile come here and progress ends at 1 instead of 10/14.
    const Observation observation = acoustic.analyseDeferred(music(1102865), {}, progress.function());
    EXPECT_EQ(namesOf(observation), (std::set<std::string>{"ema", "lower", "upper", "raw", "wide", "risk4096", "focus",
                                                           "joint", "rl", "supervised"}));
    EXPECT_TRUE(observation.deferred.empty());
    EXPECT_EQ(progress.values.size(), 9u * 14u);
    EXPECT_FLOAT_EQ(progress.values.back(), 1.0f);
    EXPECT_TRUE(progress.rising());
}

TEST(DeferredHeads, AWrongTileCountIsRefusedBeforeAnyRun)
{
    Acoustic acoustic(plain, 1, {}, cpuProvider);
    const auto audio = music(200000);
    Observation observation = acoustic.analyseDeferred(audio, {}, {});
    ASSERT_EQ(observation.deferred.size(), 2u);
    const auto sessionsBefore = acoustic.impl().cpuSessions.size();
    // None of these lengths gives the two tiles that were kept: 176400 samples make one tile,
    // 400000 make three.
    for (std::size_t samples : {std::size_t{0}, std::size_t{176400}, std::size_t{400000}})
        EXPECT_EQ(errorOf([&] { acoustic.resolveDeferred(observation, samples, {}, {}); }),
                  "invalid deferred tile count")
            << samples;
    Observation nine;
    nine.deferred.resize(9);
    // 1190000 samples do make nine tiles, so the counts agree; the refusal comes from the limit of
    // eight.
    EXPECT_EQ(errorOf([&] { acoustic.resolveDeferred(nine, 1190000, {}, {}); }), "invalid deferred tile count");
    EXPECT_EQ(errorOf([&] { acoustic.resolveDeferred(nine, 100, {}, {}); }), "invalid deferred tile count");
    // An unchanged count shows that the refusals came before any session of the heads was opened.
    EXPECT_EQ(acoustic.impl().cpuSessions.size(), sessionsBefore);

    // Damages a copy, because the cancellation check below still needs the intact observation.
    Observation truncated = observation;
    truncated.deferred[1].fine.pop_back();
    EXPECT_EQ(errorOf([&] { acoustic.resolveDeferred(truncated, audio.size(), {}, {}); }), "invalid deferred tensor");
    // Nothing of the failing head reached the maps.
    EXPECT_FALSE(truncated.maps.contains("focus"));

    bool cancel = false;
    int runs = 0;
    EXPECT_EQ(errorOf([&] {
                  // The heads run one after the other, each over both tiles. Ticks 1 and 2
                  // complete "focus", tick 3 is the first tile of "joint", and the cancel is seen
                  // before a fourth. A head's map is stored only once all its tiles are done, so
                  // "joint" leaves none.
                  acoustic.resolveDeferred(observation, audio.size(), [&] { return cancel; },
                                           [&](float) { cancel = ++runs == 3; });
              }),
              "analysis cancelled");
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(observation.maps.contains("focus"));
    EXPECT_FALSE(observation.maps.contains("joint"));
}

TEST(AcousticProgress, ReportsTicksPerTileAndNoneWhileOnlyCollectingEvidence)
{
    Acoustic acoustic(plain, 1, {}, cpuProvider);
    const auto audio = music(320000); // 3 tiles
    ProgressLog plainPass;
    (void)acoustic.analyse(audio, false, false, {}, plainPass.function());
    // Three ticks for each of three tiles, in even steps of 1/9.
    const std::vector<float> expected{1.0f / 9.0f, 2.0f / 9.0f, 3.0f / 9.0f, 4.0f / 9.0f, 5.0f / 9.0f,
                                      6.0f / 9.0f, 7.0f / 9.0f, 8.0f / 9.0f, 1.0f};
    ASSERT_EQ(plainPass.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(plainPass.values[i], expected[i]) << i;

    // The same pass with evidence switched on and the heads still off must stay silent.
    ProgressLog evidence;
    (void)acoustic.analyse(audio, false, true, {}, evidence.function());
    EXPECT_TRUE(evidence.values.empty());
}

TEST(AcousticCancellation, StopsBeforeTheNextTileRuns)
{
    Acoustic acoustic(plain, 1, {}, cpuProvider);
    const auto audio = music(300000);
    // Cancelled from the start: not a single session is opened.
    EXPECT_EQ(errorOf([&] { (void)acoustic.analyseDeferred(audio, [] { return true; }, {}); }), "analysis cancelled");
    EXPECT_TRUE(acoustic.impl().cpuSessions.empty());

    // Cancelled at the end of the first tile: nothing of the second tile runs, so no further tick comes.
    for (const bool deferred : {false, true})
    {
        SCOPED_TRACE(deferred);
        ProgressLog progress;
        // The ticks of one whole tile in each mode. The predicate below reads the log itself, so
        // it turns true with the last tick of the first tile, and the 300000 samples leave a
        // second tile that must not start.
        const int perTile = deferred ? 10 : 3;
        const auto cancelled = [&] { return static_cast<int>(progress.values.size()) >= perTile; };
        EXPECT_EQ(errorOf([&] {
                      if (deferred)
                          (void)acoustic.analyseDeferred(audio, cancelled, progress.function());
                      else
                          (void)acoustic.analyse(audio, false, false, cancelled, progress.function());
                  }),
                  "analysis cancelled");
        EXPECT_EQ(progress.values.size(), static_cast<std::size_t>(perTile));
    }

    // Cancelled in the middle of a tile: the next check stops it, before the next model.
    ProgressLog progress;
    // Two ticks are fewer than the ten of a deferred tile, so this cancel falls inside the first
    // tile and shows that the check is also made between models, not just between tiles.
    EXPECT_EQ(errorOf([&] {
                  (void)acoustic.analyseDeferred(audio, [&] { return progress.values.size() >= 2; }, progress.function());
              }),
              "analysis cancelled");
    EXPECT_EQ(progress.values.size(), 2u); // "raw" and "wide", which go first; the check before "start" stops it
}

} // namespace
} // namespace nurvo::engine1
