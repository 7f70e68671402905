// The selection stage on the development set's acoustic analysis of 60 s of music (a note every 0.5 s, a
// second voice a third above on every other beat, piano-like tones), against that analysis itself (all maps
// and the evidence, one thread, as the attempt asks for it) in the same run. No re-analysis happens in any of
// the runs (checked). Then the selector step alone against a bare read of the "selectors.bin" slices it
// reads.
#include "bench/common/BenchTimer.h"
#include "engine1/acoustic/Acoustic.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/decisions/heads/SelectorTables.h"
#include "engine1/decisions/selection/SelectionStage.h"
#include "engine1/decisions/selection/SelectorApplication.h"
#include "testing/Tones.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace
{

using namespace nurvo;
using namespace nurvo::engine1;

const std::filesystem::path devEngine = std::filesystem::path(NURVO_BINARY_DIR) / "dev-engine";

Waveform music(double seconds)
{
    std::vector<testing::Tone> tones;
    for (int beat = 0; beat * 0.5 + 0.5 < seconds; ++beat)
    {
        const int pitch = 48 + (beat * 5) % 24;
        tones.push_back({pitch, 0.25 + 0.5 * beat, 0.45, 0.3, 3});
        if (beat % 2 == 1)
            tones.push_back({pitch + 4, 0.25 + 0.5 * beat, 0.45, 0.2, 3});
    }
    const auto audio = testing::renderTones(tones, seconds, 22050.0);
    Waveform waveform(audio.size());
    for (std::size_t i = 0; i < audio.size(); ++i)
        waveform[i] = static_cast<std::int16_t>(std::lround(std::clamp(audio[i] * 32768.0, -32768.0, 32767.0)));
    return waveform;
}

} // namespace

int main()
{
    const Waveform waveform = music(60.0);
    Acoustic acoustic(devEngine / "engine1", 1, {}, cpuProvider);
    Observation observation;
    const double analysis = bench::bestSeconds(
        1, [&] { observation = acoustic.analyse(waveform, true, true, {}, {}); });
    const auto level0 = decodeMaps(observation.maps.at("ema"), 0.6, 0.5);
    std::printf("60 s of music: %zu notes in level 0, %zu tiles\n", level0.size(), observation.tileCount());

    int reanalyses = 0;
    const Reanalysis counting = [&](const Waveform&)
    {
        ++reanalyses;
        return Observation{};
    };
    struct Run
    {
        const char* name;
        std::filesystem::path folder;
    };
    const Run runs[] = {
        {"selectCandidates, neutral set", devEngine / "engine1"},
        {"selectCandidates, pulse-chords", devEngine / "engine1-profiles" / "pulse-chords"},
        {"selectCandidates, register+12", devEngine / "engine1-profiles" / "register+12"},
    };
    for (const Run& run : runs)
    {
        Selection selection;
        const double stage = bench::bestSeconds(
            3, [&] { selection = selectCandidates(waveform, observation, run.folder, counting); });
        bench::report(run.name, stage, "acoustic analysis", analysis);
        std::printf("  registers %d %d %d, %zu home notes\n", selection.registerValues[0],
                    selection.registerValues[1], selection.registerValues[2], selection.home.size());
    }
    if (reanalyses != 0)
        throw std::logic_error("a re-analysis ran");

    // The selector step reads every group table, the class flags and the labels.
    const Levels levels{level0};
    bool agreed = false;
    const double selectors =
        bench::bestSeconds(5, [&] { agreed = applySelectors(devEngine / "engine1", observation, levels); });
    const double bareRead = bench::bestSeconds(
        5, [&] { (void)loadSelectorBytes(devEngine / "engine1", {0, selectors::labels.end()}); });
    bench::report("applySelectors", selectors, "read of its slices", bareRead);
    std::printf("  answer %s; goal <= 60 ms\n", agreed ? "yes" : "no");
    return 0;
}
