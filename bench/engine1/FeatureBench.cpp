// Every feature builder of the decision stages on a 20-minute input (10,000 notes on 5,000 distinct starts,
// 26.46 M samples), called as often as one analysis calls it, against the acoustic analysis of the same
// audio in the same run: analyseDeferred of the whole 20 minutes over the development set, on one thread and
// on eight. The builders run on one thread and on eight (those that share their work among threads use
// them); each is the best of two runs.
#include "bench/common/BenchTimer.h"
#include "bench/engine1/AcousticBaseline.h"
#include "engine1/acoustic/MapDecoding.h"
#include "engine1/acoustic/TileGeometry.h"
#include "engine1/decisions/features/EvidenceRows.h"
#include "engine1/decisions/features/IntervalFeatures.h"
#include "engine1/decisions/features/NoteEvidenceFeatures.h"
#include "engine1/decisions/features/OnsetDetection.h"
#include "engine1/decisions/features/PulseFeatures.h"
#include "engine1/decisions/features/SelectionFeatures.h"
#include "engine1/decisions/features/TiedFeatures.h"
#include "engine1/decisions/openings/QuietProposals.h"
#include "engine1/decisions/selection/ChordTree.h"
#include "engine1/decisions/tests/support/FeatureFixtures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <numbers>
#include <random>
#include <tuple>

namespace
{

using namespace nurvo;
using namespace nurvo::engine1;

constexpr double seconds = 1200.0;
constexpr std::size_t sampleCount = 26460000;

struct Input
{
    Waveform waveform;
    Observation observation;
    std::vector<Note> notes; // the "ema" map decoded at 0.6, sorted
};

// Two-note chords every 0.24 s, each note a decaying harmonic tone, and the maps that decode to them.
Input twentyMinutes()
{
    Input input;
    std::mt19937 random(18);
    std::uniform_int_distribution<int> pitch(40, 84);
    std::vector<double> audio(sampleCount, 0.0);
    C11Maps ema = fixtures::blankMaps(static_cast<std::uint32_t>((sampleCount + 127) / 256 + 1));
    ema.samples = static_cast<std::int64_t>(sampleCount);
    for (int chord = 0; chord < 5000; ++chord)
    {
        const double start = 0.2 + 0.24 * chord;
        const int low = pitch(random);
        for (const int p : {low, low + 3 + chord % 5})
        {
            const auto frame = static_cast<std::int32_t>(std::nearbyint(start * 22050.0 / 256.0));
            fixtures::paintNote(ema, frame, p, 30, 2.0f + static_cast<float>(chord % 7) * 0.1f);
            input.observation.onsets.push_back({frame, p - 21});
            const double frequency = 440.0 * std::pow(2.0, (p - 69) / 12.0);
            const auto first = static_cast<std::size_t>(start * 22050.0);
            for (std::size_t i = 0; i < 8820 && first + i < audio.size(); ++i)
            {
                const double t = static_cast<double>(i) / 22050.0;
                for (int h = 1; h <= 4; ++h)
                    audio[first + i] += 0.1 / h * std::exp(-t * (4.0 + 4.0 * h)) *
                                        std::sin(2.0 * std::numbers::pi * h * frequency * t);
            }
        }
    }
    std::sort(input.observation.onsets.begin(), input.observation.onsets.end(),
              [](const FramePitch& a, const FramePitch& b)
              { return std::tie(a.frame, a.pitch) < std::tie(b.frame, b.pitch); });
    input.observation.onsetFeatures.assign(input.observation.onsets.size() * 96, 0.25f);
    input.waveform = doubleToInt16(audio, 32767.0);
    input.observation.maps["ema"] = ema;
    input.notes = decodeMaps(input.observation.maps["ema"], 0.6, 0.5);
    return input;
}

} // namespace

int main()
{
    std::printf("building the 20-minute input...\n");
    const Input input = twentyMinutes();
    const auto& notes = input.notes;
    const auto& ema = input.observation.maps.at("ema");
    std::printf("%zu notes, %zu samples, %u frames\n", notes.size(), input.waveform.size(), ema.frames);

    // The acoustic analysis of the whole input, once per thread count (about a minute on one thread).
    const double acousticSeconds = bench::acousticAnalysisSeconds(input.waveform, 1, 1);
    const double acousticEightSeconds = bench::acousticAnalysisSeconds(input.waveform, 8, 1);
    std::printf("acoustic analysis (analyseDeferred, %lld tiles): %.2f s on 1 thread, %.2f s on 8 threads\n",
                static_cast<long long>(tileCount(input.waveform.size())), acousticSeconds, acousticEightSeconds);

    std::array<std::vector<Note>, 4> levels{notes, notes, notes, notes};
    const std::size_t half = notes.size() / 2;
    const std::vector<Note> firstHalf(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(half));
    const std::vector<Note> secondHalf(notes.begin() + static_cast<std::ptrdiff_t>(half), notes.end());
    IndexSet removed; // a third of the notes, for the chord tree
    for (std::size_t i = 2; i < notes.size(); i += 3)
        removed.insert(static_cast<std::int32_t>(i));
    const std::vector<double> pulseAll(notes.size(), 0.5), guard(notes.size(), 0.5);
    const auto featureRows = evidenceRows(ema, levels);
    std::vector<Note> sample; // a tenth of the notes: the dry notes and the quiet proposals
    for (std::size_t i = 0; i < notes.size(); i += 10)
        sample.push_back(notes[i]);
    Modes modes;
    modes.native = modes.soft = modes.floor = notes;
    modes.nativeRestored = modes.softRestored = modes.floorRestored = notes;
    std::vector<QuietProposal> proposals;
    for (std::size_t i = 0; i < sample.size(); ++i)
        proposals.push_back({sample[i], sample[i].pitch, i % 5});
    const Waveform reversed(input.waveform.rbegin(), input.waveform.rend());
    const auto setFolder = std::filesystem::path(NURVO_BINARY_DIR) / "dev-engine" / "engine1";
    FrameSpectrum profileSpectrum(2048, 8192);
    volatile double sink = 0.0;

    // Each builder on a thread count; the ones that do not share their work ignore it.
    struct Builder
    {
        const char* name;
        std::function<void(int threads)> run;
    };
    const std::vector<Builder> builders{
        {"selectionFeatures x4 (levels, doubts)",
         [&](int)
         {
             sink = selectionFeatures(input.observation, notes, &levels)[0];
             sink = selectionFeatures(input.observation, firstHalf, nullptr)[0];
             sink = selectionFeatures(input.observation, secondHalf, nullptr)[0];
             sink = selectionFeatures(input.observation, secondHalf, nullptr)[0];
         }},
        {"evidenceRows x4",
         [&](int)
         {
             for (int i = 0; i < 4; ++i)
                 sink = evidenceRows(ema, levels).size();
         }},
        {"pulseFeatures", [&](int) { sink = pulseFeatures(ema, notes, 0.6).size(); }},
        {"chordTree of a third of the notes (3,333)", [&](int threads)
         { sink = chordTree(setFolder, notes, removed, pulseAll, guard, 0, threads).size(); }},
        {"tiedFeatures x4",
         [&](int)
         {
             for (const std::int32_t s : {12, -12, 24, -24})
                 sink = tiedFeatures(notes, featureRows, s)[0];
         }},
        {"replace rows (1,000: context, profile)",
         [&](int)
         {
             for (const auto& note : sample)
             {
                 sink = contextFeatures(notes, note)[0];
                 sink = harmonicProfile(profileSpectrum, input.waveform, note)[0];
             }
         }},
        {"quiet rows (1,000)",
         [&](int threads) {
             sink = quietRows(profileSpectrum, input.waveform, reversed, modes, notes, proposals, threads)
                        .size();
         }},
        {"intervalFeatures",
         [&](int threads) { sink = intervalFeatures(input.waveform, notes, threads).pitches.size(); }},
        {"detectOnsets", [&](int threads) { sink = detectOnsets(input.waveform, threads).size(); }},
    };
    for (const int threads : {1, 8})
    {
        std::printf("\nbuilders on %d thread%s:\n", threads, threads == 1 ? "" : "s");
        double total = 0.0;
        for (const auto& builder : builders)
        {
            const double time = bench::bestSeconds(2, [&] { builder.run(threads); });
            total += time;
            bench::report(builder.name, time,
                          threads == 1 ? "acoustic analysis, 1 thread" : "acoustic analysis, 8 threads",
                          threads == 1 ? acousticSeconds : acousticEightSeconds);
        }
        bench::report("all builders", total, "acoustic analysis, 1 thread", acousticSeconds);
        bench::report("all builders", total, "acoustic analysis, 8 threads", acousticEightSeconds);
    }
    std::printf("goal: all builders on the engine's thread count <= 0.15 x its acoustic analysis\n");
    return 0;
}
